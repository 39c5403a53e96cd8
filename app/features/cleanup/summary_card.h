#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

class QLabel;

namespace vantorra {

class FindingsBoard;
class ScanSession;
class ElidedLabel;

namespace detail {

// The rule-based briefing over the findings, foldable, with the budget note and the disk line.
class SummaryCard : public QFrame {
    Q_OBJECT
public:
    explicit SummaryCard(FindingsBoard& board, ScanSession& scan, QWidget* parent = nullptr);
    void sync();
    void setOpen(bool open);
    // Shows what the findings take on disk, worked out on a worker for the briefing `key`;
    // a figure for an older briefing is dropped.
    void showOnDisk(const std::string& key, std::int64_t apparent,
                    std::optional<std::int64_t> onDisk);

private:
    void _syncOnDisk();

    FindingsBoard& _board;
    ScanSession& _scan;
    bool _open = true;
    ElidedLabel* _headline;
    // "≈ {size} on disk" under the headline when the findings take notably less (or more) room
    // on disk than their apparent sizes say; hidden otherwise.
    QLabel* _onDisk;
    std::string _onDiskFor;  // the headline the on-disk line was worked out for
    QAbstractButton* _fold;
    QLabel* _body;
    QLabel* _budget;
    QLabel* _disk;
};

}  // namespace detail

}  // namespace vantorra

#pragma once

#include <QScrollArea>
#include <QStringList>
#include <QWidget>
#include <string>
#include <vector>

class QHBoxLayout;

namespace vantorra {

class ScanSession;

namespace detail {

// One crumb per trail element, root first; every crumb but the last goes back there.
class Breadcrumb : public QScrollArea {
    Q_OBJECT
public:
    explicit Breadcrumb(ScanSession& scan, QWidget* parent = nullptr);
    void sync();
    // The crumb widget at `index` (a button, or a label for the current folder).
    QWidget* crumb(int index) const;

private:
    ScanSession& _scan;
    QWidget* _row;
    QHBoxLayout* _layout;
    std::vector<std::string> _shownPaths;
    QList<QWidget*> _crumbs;
};

}  // namespace detail

}  // namespace vantorra

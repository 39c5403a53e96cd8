#pragma once

#include <QFrame>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPushButton;

namespace vantorra {

class ScanSession;

// The file dialogs the screens open, replaceable so headless runs can answer them.
namespace file_choice {
enum class Mode { open, save };
using Chooser = std::function<std::optional<QString>(QWidget* parent, Mode mode,
                                                     const QString& title, const QString& filter)>;
// Null puts the platform's dialog back.
void setChooser(Chooser chooser);
// The chosen file, or none when the dialog was cancelled.
std::optional<QString> choose(QWidget* parent, Mode mode, const QString& title,
                              const QString& filter);
}  // namespace file_choice

// Shown instead of removing, while the scan on screen is imported: says why nothing can be
// removed and offers the ticked paths as a plain list, to the clipboard or to a file.
class ReadOnlyPathsBar : public QFrame {
    Q_OBJECT
public:
    using PathsSource = std::function<std::vector<std::string>()>;
    ReadOnlyPathsBar(ScanSession& scan, PathsSource paths, QWidget* parent = nullptr);
    // Shown only for a read-only scan; the buttons only with something ticked.
    void sync();
    // One path per line, each ended by a newline.
    static std::string pathList(const std::vector<std::string>& paths);

private:
    void _copyPaths();
    void _savePaths();

    ScanSession& _scan;
    PathsSource _paths;
    QPushButton* _copy;
    QPushButton* _save;
};

}  // namespace vantorra

/*
 * Declares the page that shows one cleanup body at a time, chosen from the application state.
 */
#pragma once

#include "features/cleanup/detect_prompt.h"
#include "features/cleanup/detecting_view.h"
#include "features/cleanup/findings_view.h"

#include <QPointer>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace vantorra {

class AppState;
class EmptyState;
class PageHeader;
class ScanStateView;

// Cleanup — detection over the finished scan and review of its findings; before a finished
// scan, the scan state view.
class CleanupPage : public QWidget {
    Q_OBJECT
public:
    explicit CleanupPage(AppState& state, QWidget* parent = nullptr);
    void sync();

private:
    // `none` stands for having no scan result, when the scan state view replaces the main column.
    enum class Body { none, detecting, folderChanged, prompt, findings, nothingFound };

    // Like the two casts below, gives null when another body, or none, is shown; callers check
    // `Body` first.
    detail::DetectPrompt* _detectPrompt() const {
        return qobject_cast<detail::DetectPrompt*>(_bodyWidget.data());
    }
    detail::DetectingView* _detectingView() const {
        return qobject_cast<detail::DetectingView*>(_bodyWidget.data());
    }
    detail::FindingsView* _findingsView() const {
        return qobject_cast<detail::FindingsView*>(_bodyWidget.data());
    }
    void _show(Body body);
    Body _decide() const;

    AppState& _state;
    ScanStateView* _scanState;
    QWidget* _main;
    PageHeader* _header;
    QPushButton* _redetect;
    QVBoxLayout* _bodyLayout;
    Body _body = Body::none;
    // Guarded pointers, since bodies are deleted through the event loop and `_empty` points to the
    // same widget as `_bodyWidget` when set.
    QPointer<QWidget> _bodyWidget;
    QPointer<EmptyState> _empty;
};

}  // namespace vantorra

#pragma once

#include <QObject>

namespace vantorra {

// One area of the application state, with its own `changed()`. A part's mutators mark it
// touched; the state's one notification point (the end of each operation) emits `changed()` on
// every touched part, so a screen that listens to one part syncs only when that part moved.
class StatePart : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Emits `changed()` when something was touched since the last flush.
    virtual void flush() {
        if (!_touched) return;
        _touched = false;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

protected:
    void touch() { _touched = true; }

private:
    bool _touched = false;
};

}  // namespace vantorra

#pragma once

#include <QWidget>

class QLabel;

namespace vantorra {

class RemovalDesk;
class SizeBar;

// A strip under the toolbar while files move, are restored or are deleted: "Moving 3 of 12 ·
// 1.2 GB of 4.0 GB" over a bar. Hidden when nothing runs.
class RemovalProgressStrip : public QWidget {
    Q_OBJECT
public:
    explicit RemovalProgressStrip(RemovalDesk& desk, QWidget* parent = nullptr);
    void sync();
    QString text() const;
    double fraction() const;

private:
    RemovalDesk& _desk;
    QLabel* _label;
    SizeBar* _bar;
};

}  // namespace vantorra

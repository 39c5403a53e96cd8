#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace vantorra {

namespace detail {

// Tagline, version and the maker credit.
class RailFooter : public QWidget {
    Q_OBJECT
public:
    explicit RailFooter(QWidget* parent = nullptr);
    // Asks for the version again and shows it when known; empty until then.
    void refreshVersion();
    QLabel* taglineLabel() const { return _tagline; }
    QLabel* versionLabel() const { return _version; }
    QLabel* creditLabel() const { return _credit; }

    static const QString& creditUrl();

private:
    QLabel* _tagline;
    QLabel* _version;
    QLabel* _credit;
};

}  // namespace detail

}  // namespace vantorra

#pragma once

#include <QString>
#include <QWidget>
#include <memory>

class QLabel;

namespace vantorra {

class AppInfoService;

namespace detail {

// Tagline, version and the maker credit.
class RailFooter : public QWidget {
    Q_OBJECT
public:
    // The version comes from `appInfo`; none is shown without it.
    explicit RailFooter(std::shared_ptr<AppInfoService> appInfo, QWidget* parent = nullptr);
    // Asks for the version again and shows it when known; empty until then.
    void refreshVersion();

    static const QString& creditUrl();

private:
    std::shared_ptr<AppInfoService> _appInfo;
    QLabel* _tagline;
    QLabel* _version;
    QLabel* _credit;
};

}  // namespace detail

}  // namespace vantorra

#include "main/startup.h"

#include "config/paths.h"
#include "macos_permissions/macos_permission_coordinator.h"
#include "macos_permissions/permission_system.h"
#include "main/main_window.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QStringList>
#include <QTimer>
#include <QTranslator>

namespace tkl
{
namespace
{

QString asset_path(const QString &assets_dir, const QString &name)
{
    return QDir::cleanPath(assets_dir + QLatin1Char('/') + name);
}

} // namespace

std::pair<bool, QString> validate_required_assets()
{
    return validate_required_assets(app_paths().ASSETS_DIR);
}

std::pair<bool, QString> validate_required_assets(const QString &assets_dir)
{
    const std::pair<QString, QString> required[] = {
        {QStringLiteral("상단 앱 로고"), QStringLiteral("app_icon.png")},
        {QStringLiteral("하단 QK 로고"), QStringLiteral("qk_badge.png")},
    };
    QStringList problems;
    for (const auto &[label, name] : required) {
        const QString path = asset_path(assets_dir, name);
        if (!QFileInfo(path).isFile()) {
            problems << label + QStringLiteral(": 파일 없음\n") + path;
            continue;
        }
        QPixmap pixmap;
        if (!pixmap.load(path))
            problems << label + QStringLiteral(": 이미지 로딩 실패\n") + path;
    }
    if (problems.isEmpty())
        return {true, QString()};
    return {false, problems.join(QStringLiteral("\n\n"))};
}

QString asset_error_text(const QString &assets_dir, const QString &problems)
{
    return QStringLiteral("TarnwickLabQK 로고를 불러오지 못했습니다.\n\n검색된 리소스 폴더:\n") + assets_dir +
           QStringLiteral("\n\n") + problems;
}

void install_korean_translations(QCoreApplication &app)
{
    auto *translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Korean, QLocale::SouthKorea), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

QString wayland_notice_text()
{
    return QStringLiteral(
        "지금은 Wayland 세션입니다. 이 프로그램은 XWayland를 거쳐 실행되어 다른 앱의 창과 화면, "
        "키 입력을 볼 수 없습니다. 그래서 창 캡처·창 녹화에서 창을 고를 수 없고, 단축키는 이 "
        "프로그램의 창이 활성화된 동안에만 작동하며, 화면 캡처와 녹화는 검게 또는 일부만 저장될 수 "
        "있습니다.\n\n"
        "여기서는 데스크톱 설정의 키보드 단축키에 명령줄(예: TarnwickLabQK --capture area)을 "
        "지정해 사용하세요. Wayland 전용 지원은 이후에 추가됩니다.");
}

void show_wayland_notice(QWidget *parent)
{
    QMessageBox::information(parent, QStringLiteral("Wayland 세션"), wayland_notice_text());
}

int run_application(int argc, char **argv)
{
    QApplication app(argc, argv);
    install_korean_translations(app);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(QFont(QStringLiteral("Apple SD Gothic Neo"), 10));
    const QString assets_dir = app_paths().ASSETS_DIR;
    const QString icon_path = asset_path(assets_dir, QStringLiteral("app_icon.png"));
    QApplication::setWindowIcon(QFileInfo(icon_path).isFile() ? QIcon(icon_path) : QIcon());

    const auto [ok, problems] = validate_required_assets(assets_dir);
    if (!ok) {
        QMessageBox::critical(nullptr, QStringLiteral("로고 리소스 오류"),
                              asset_error_text(assets_dir, problems));
        return EXIT_ASSETS_MISSING;
    }

    PlatformBundle platform = make_platform_bundle();
    // The permission code still reads its system from one process-wide place.
    set_permission_system(platform.permissions);
    const bool wayland = platform.session == SessionType::wayland;
    MainWindow window(std::move(platform));
    window.show();
    if (wayland)
        QTimer::singleShot(0, &window, [&window] { show_wayland_notice(&window); });
    window.permission_coordinator = install_startup_permission_flow(&window);
    return QApplication::exec();
}

} // namespace tkl

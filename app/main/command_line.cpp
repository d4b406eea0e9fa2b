#include "main/command_line.h"

#include "config/paths.h"
#include "main/startup.h"

namespace tkl
{
namespace
{

// Options that name an action by themselves, and those that take a target.
const std::pair<const char *, const char *> PLAIN_OPTIONS[] = {
    {"--pause", "pause_recording"}, {"--stop", "stop_recording"}, {"--show", "show"},
    {"--settings", "settings"},     {"--shortcuts", "shortcuts"},
};
const char *const TARGET_OPTIONS[] = {"--capture", "--record"};
const char *const TARGETS[] = {"full", "area", "window"};

CommandLine usage_error(const QString &text)
{
    return {
        CommandLine::Kind::usage_error, {}, text + QStringLiteral("\n자세한 내용은 TarnwickLabQK --help")};
}

// The action of `--capture`/`--record` with `target`, or empty when the target is not one.
QString target_action(const QString &option, const QString &target)
{
    for (const char *known : TARGETS)
        if (target == QLatin1String(known))
            return option.mid(2) + QLatin1Char('_') + target;
    return {};
}

} // namespace

CommandLine parse_command_line(const QStringList &arguments)
{
    CommandLine result;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString argument = arguments[i];
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            return {CommandLine::Kind::help, {}, {}};
        if (argument == QLatin1String("--version"))
            return {CommandLine::Kind::version, {}, {}};
        if (!argument.startsWith(QLatin1String("--"))) {
            if (argument.size() > 1 && argument.startsWith(QLatin1Char('-'))) {
                // Qt's own option, with its value when one follows.
                if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1Char('-')))
                    ++i;
                continue;
            }
            return usage_error(QStringLiteral("알 수 없는 인수입니다: ") + argument);
        }
        QString action;
        const QString name = argument.section(QLatin1Char('='), 0, 0);
        for (const auto &[option, plain] : PLAIN_OPTIONS)
            if (argument == QLatin1String(option))
                action = QLatin1String(plain);
        for (const char *option : TARGET_OPTIONS) {
            if (name != QLatin1String(option))
                continue;
            QString target;
            if (argument.contains(QLatin1Char('=')))
                target = argument.section(QLatin1Char('='), 1);
            else if (i + 1 < arguments.size())
                target = arguments[++i];
            action = target_action(name, target);
            if (action.isEmpty())
                return usage_error(name +
                                   QStringLiteral("에는 full, area, window 중 하나를 지정해야 합니다."));
        }
        if (action.isEmpty())
            return usage_error(QStringLiteral("알 수 없는 옵션입니다: ") + argument);
        if (!result.action.isEmpty())
            return usage_error(QStringLiteral("명령은 한 번에 하나만 줄 수 있습니다."));
        result.action = action;
    }
    return result;
}

QString usage_text()
{
    return QStringLiteral("사용법: TarnwickLabQK [명령]\n"
                          "\n"
                          "화면 캡처 · 녹화 프로그램입니다. 명령 없이 실행하면 창을 엽니다.\n"
                          "프로그램이 이미 실행 중이면 명령을 그 프로그램에 보내고 결과를 기다립니다.\n"
                          "실행 중인 프로그램이 없으면 프로그램을 시작한 뒤 명령을 보냅니다.\n"
                          "\n"
                          "명령:\n"
                          "  --capture full|area|window  전체 화면, 영역 또는 창을 캡처합니다.\n"
                          "                              저장된 파일의 경로를 출력합니다.\n"
                          "  --record full|area|window   전체 화면, 영역 또는 창의 녹화를 시작합니다.\n"
                          "  --pause                     녹화를 일시정지하거나 다시 시작합니다.\n"
                          "  --stop                      녹화를 끝내고 저장합니다.\n"
                          "                              저장된 파일의 경로를 출력합니다.\n"
                          "  --show                      프로그램 창을 보여줍니다.\n"
                          "  --settings                  환경설정 창을 엽니다.\n"
                          "  --shortcuts                 단축키 설정 창을 엽니다.\n"
                          "  -h, --help                  이 도움말을 보여줍니다.\n"
                          "  --version                   버전을 보여줍니다.\n"
                          "\n"
                          "종료 상태:\n"
                          "  0   성공 (--capture, --stop은 저장된 파일의 경로를 표준 출력에 씁니다)\n"
                          "  1   명령이 실패했거나 지금은 할 수 없습니다 (이유는 표준 오류에 씁니다)\n"
                          "  2   명령줄이 잘못되었습니다\n"
                          "  3   영역이나 창 선택이 취소되었습니다 (Esc 또는 오른쪽 클릭)\n"
                          "  4   실행 중인 프로그램에 연결하지 못했거나 프로그램을 시작하지 못했습니다\n"
                          "  %1  로고 이미지를 불러오지 못해 프로그램이 시작되지 않았습니다\n"
                          "\n"
                          "예: xdg-open \"$(TarnwickLabQK --capture area)\"\n")
        .arg(EXIT_ASSETS_MISSING);
}

QString version_text()
{
    return QLatin1String(APP_NAME) + QLatin1Char(' ') + QLatin1String(VERSION) + QLatin1Char('\n');
}

int exit_status_of(ReplyStatus status)
{
    switch (status) {
    case ReplyStatus::ok:
        return EXIT_COMMAND_OK;
    case ReplyStatus::cancelled:
        return EXIT_CANCELLED;
    case ReplyStatus::failed:
    case ReplyStatus::refused:
        break;
    }
    return EXIT_COMMAND_FAILED;
}

} // namespace tkl

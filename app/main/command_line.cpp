/*
 * Turns the argument list into a CommandLine and supplies the help text, the version text and the
 * exit statuses. The parser walks the arguments once from left to right and stops at the first
 * error, or at a request for help or the version. Rules between options are checked after the
 * walk, so `--region` may stand before or after its command. Nothing is carried out here; the
 * caller acts on the result.
 */
#include "main/command_line.h"

#include "config/paths.h"
#include "main/startup.h"

#include <QtNumeric>

namespace tkl
{
namespace
{

// Options that name an action by themselves, and those that take a target.
const std::pair<const char *, const char *> PLAIN_OPTIONS[] = {
    {"--pause", "pause_recording"}, {"--stop", "stop_recording"}, {"--show", "show"},
    {"--settings", "settings"},     {"--shortcuts", "shortcuts"},
};
// The action names are built from these spellings and those in TARGETS, so changing an entry
// changes the resulting action too.
const char *const TARGET_OPTIONS[] = {"--capture", "--record"};
const char *const TARGETS[] = {"full", "area", "window"};

CommandLine of_kind(CommandLine::Kind kind)
{
    CommandLine result;
    result.kind = kind;
    return result;
}

CommandLine usage_error(const QString &text)
{
    // The pointer to `--help` is added here, so callers pass only their own message.
    CommandLine result = of_kind(CommandLine::Kind::usage_error);
    result.error = text + QStringLiteral("\n자세한 내용은 TarnwickLabQK --help");
    return result;
}

// The action of `--capture`/`--record` with `target`, or empty when the target is not one.
QString target_action(const QString &option, const QString &target)
{
    // `--capture` with `area` gives `capture_area`, as mid(2) drops the two dashes. The comparison
    // is exact: `Area` or a missing target gives the empty string.
    for (const char *known : TARGETS)
        if (target == QLatin1String(known))
            return option.mid(2) + QLatin1Char('_') + target;
    return {};
}

// The example in the messages about `--region`.
const char *const REGION_FORM = "너비x높이+X+Y (예: 200x100+10+20)";

// A decimal number of ASCII digits alone that fits an int.
std::optional<int> unsigned_number(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    // toInt() alone would also take a sign or surrounding white space; this scan refuses `+5`,
    // `-5` and ` 5`.
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    // Leading zeros are accepted, so `007` is 7. With a 32-bit int, 2147483648 passes the digit
    // scan but leaves `ok` false.
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

std::optional<QRect> parse_region(const QString &text)
{
    // Locates the separators by position. In `200x100+10+20` they are at 3, 7 and 10, which cuts
    // the text into 200, 100, 10 and 20.
    const qsizetype times = text.indexOf(QLatin1Char('x'));
    const qsizetype first_plus = text.indexOf(QLatin1Char('+'));
    const qsizetype second_plus = first_plus < 0 ? -1 : text.indexOf(QLatin1Char('+'), first_plus + 1);
    // Refuses a missing `x`, a `+` before it and fewer than two `+`; it also keeps the lengths
    // passed to mid() below from being negative. Surplus separators are left to the digit check:
    // `1x2x3+4+5` fails because its height reads `2x3`.
    if (times < 0 || first_plus < times || second_plus < 0)
        return std::nullopt;
    const QStringView view(text);
    const std::optional<int> width = unsigned_number(view.mid(0, times));
    const std::optional<int> height = unsigned_number(view.mid(times + 1, first_plus - times - 1));
    const std::optional<int> x = unsigned_number(view.mid(first_plus + 1, second_plus - first_plus - 1));
    const std::optional<int> y = unsigned_number(view.mid(second_plus + 1));
    // A position may be 0 but a size may not. Negative values never get this far, since
    // unsigned_number() refuses the sign.
    if (!width || !height || !x || !y || *width < 1 || *height < 1)
        return std::nullopt;
    // The right and bottom edges must be numbers too.
    int right = 0;
    int bottom = 0;
    // `1x1+2147483647+0` consists of numbers that fit, yet x + width exceeds the largest 32-bit
    // int, so the region is refused.
    if (qAddOverflow(*x, *width, &right) || qAddOverflow(*y, *height, &bottom))
        return std::nullopt;
    return QRect(*x, *y, *width, *height);
}

CommandLine parse_command_line(const QStringList &arguments)
{
    CommandLine result;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString argument = arguments[i];
        // Help and version return a new result at once: options read so far are dropped and later
        // arguments are not examined. An error further left still wins, so `--bad --help` is a
        // usage error.
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            return of_kind(CommandLine::Kind::help);
        if (argument == QLatin1String("--version"))
            return of_kind(CommandLine::Kind::version);
        if (!argument.startsWith(QLatin1String("--"))) {
            // `-platform offscreen` is skipped as a pair, whereas a following argument that begins
            // with a dash is left for the next round.
            if (argument.size() > 1 && argument.startsWith(QLatin1Char('-'))) {
                // Qt's own option, with its value when one follows.
                if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1Char('-')))
                    ++i;
                continue;
            }
            // Plain words, an empty argument and a lone `-` end up here.
            return usage_error(QStringLiteral("알 수 없는 인수입니다: ") + argument);
        }
        // Filled only by the two tables further down. The options before them end in `continue` or
        // an error, so an action still empty after the tables means an unknown option.
        QString action;
        // Compared with the whole argument, so `--edit=1` is an unknown option. Repeating `--edit`
        // changes nothing.
        if (argument == QLatin1String("--edit")) {
            result.options.edit = true;
            continue;
        }
        // Splits at the first `=` only. Values are taken from everything after it, so
        // `--show-saved=a=b.png` keeps the path `a=b.png`.
        const QString name = argument.section(QLatin1Char('='), 0, 0);
        if (name == QLatin1String("--show-saved")) {
            if (argument.contains(QLatin1Char('=')))
                result.saved_path = argument.section(QLatin1Char('='), 1);
            else if (i + 1 < arguments.size())
                result.saved_path = arguments[++i];
            if (result.saved_path.isEmpty())
                return usage_error(QStringLiteral("--show-saved에는 파일을 지정해야 합니다."));
            continue;
        }
        if (name == QLatin1String("--delay")) {
            // Tests whether a delay was given, not its value, so `--delay 0` counts and a second
            // one is refused.
            if (result.options.delay)
                return usage_error(QStringLiteral("--delay는 한 번만 줄 수 있습니다."));
            QString value;
            if (argument.contains(QLatin1Char('=')))
                value = argument.section(QLatin1Char('='), 1);
            else if (i + 1 < arguments.size())
                value = arguments[++i];
            // A missing value stays empty, fails as a number and gets the same message as a wrong
            // one; `--region` below works likewise.
            const std::optional<int> seconds = unsigned_number(value);
            if (!seconds || *seconds > MAX_REQUEST_DELAY)
                return usage_error(QStringLiteral("--delay의 값이 올바르지 않습니다: \"") + value +
                                   QStringLiteral("\"\n지연 시간은 0에서 %1 사이의 초 단위 정수로 주세요.")
                                       .arg(MAX_REQUEST_DELAY));
            result.options.delay = seconds;
            continue;
        }
        if (argument == QLatin1String("--no-clipboard") || argument == QLatin1String("--clipboard-only")) {
            // Both flags fill the same field, so this one test catches a repetition as well as the
            // combination of the two.
            if (!result.options.after.isEmpty())
                return usage_error(QStringLiteral(
                    "--no-clipboard와 --clipboard-only는 함께 줄 수 없고 한 번만 줄 수 있습니다."));
            result.options.after = argument == QLatin1String("--no-clipboard") ? QStringLiteral("save_only")
                                                                               : QStringLiteral("copy_only");
            continue;
        }
        if (name == QLatin1String("--region")) {
            if (result.region)
                return usage_error(QStringLiteral("--region은 한 번만 줄 수 있습니다."));
            QString value;
            if (argument.contains(QLatin1Char('=')))
                value = argument.section(QLatin1Char('='), 1);
            else if (i + 1 < arguments.size())
                value = arguments[++i];
            result.region = parse_region(value);
            if (!result.region)
                return usage_error(QStringLiteral("--region의 영역이 올바르지 않습니다: \"") + value +
                                   QStringLiteral("\"\n영역은 ") + QString::fromUtf8(REGION_FORM) +
                                   QStringLiteral(" 형식으로, 너비와 높이는 1 이상으로 주세요."));
            continue;
        }
        // These take no value and are compared with the whole argument, so `--stop=now` matches
        // nothing and is reported as unknown.
        for (const auto &[option, plain] : PLAIN_OPTIONS)
            if (argument == QLatin1String(option))
                action = QLatin1String(plain);
        // Compared by name, so `--capture=area` and `--capture area` give the same action. The
        // target is checked at once, which allows a message that lists the valid ones.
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
        // The same command given twice is refused as well.
        if (!result.action.isEmpty())
            return usage_error(QStringLiteral("명령은 한 번에 하나만 줄 수 있습니다."));
        result.action = action;
    }
    // Without a command the action is empty and both comparisons fail, so `--region` on its own is
    // an error too.
    if (result.region && result.action != QLatin1String("capture_area") &&
        result.action != QLatin1String("record_area"))
        return usage_error(QStringLiteral("--region은 --capture area 또는 --record area와 함께 주세요."));
    // Only commands are tested here. A capture option beside `--show-saved` is caught by the
    // checks below, because the action is then empty.
    if (!result.saved_path.isEmpty() && !result.action.isEmpty())
        return usage_error(QStringLiteral("--show-saved는 다른 명령과 함께 줄 수 없습니다."));
    // The prefix covers the full, area and window captures and excludes recordings and the plain
    // commands.
    if ((result.options.delay || !result.options.after.isEmpty()) &&
        !result.action.startsWith(QLatin1String("capture_")))
        return usage_error(
            QStringLiteral("--delay, --no-clipboard, --clipboard-only는 --capture와 함께 주세요."));
    if (result.options.edit && !result.action.startsWith(QLatin1String("capture_")))
        return usage_error(QStringLiteral("--edit는 --capture와 함께 주세요."));
    // A command is not required to get here: an empty list, Qt options alone or `--show-saved`
    // with a file all return with an empty action.
    return result;
}

QString usage_text()
{
    // arg() replaces only a `%` followed by a number, so the `%wx%h+%x+%y` of the example
    // survives; new text must not contain such a placeholder by accident. The 60-second limit and
    // the statuses 0 to 4 are written out, so a change to MAX_REQUEST_DELAY or to the exit
    // constants must be repeated here.
    return QStringLiteral(
               "사용법: TarnwickLabQK [명령]\n"
               "\n"
               "화면 캡처 · 녹화 프로그램입니다. 명령 없이 실행하면 창을 엽니다.\n"
               "프로그램이 이미 실행 중이면 명령을 그 프로그램에 보내고 결과를 기다립니다.\n"
               "실행 중인 프로그램이 없으면 프로그램을 시작한 뒤 명령을 보냅니다.\n"
               "\n"
               "명령:\n"
               "  --capture full|area|window  전체 화면, 영역 또는 창을 캡처합니다.\n"
               "                              저장된 파일의 경로를 출력합니다.\n"
               "  --record full|area|window   전체 화면, 영역 또는 창의 녹화를 시작합니다.\n"
               "  --region WxH+X+Y            --capture area, --record area와 함께 주세요.\n"
               "                              영역을 고르지 않고 너비 W, 높이 H, 왼쪽 위 X,Y의\n"
               "                              사각형을 캡처하거나 녹화합니다 (데스크톱 좌표).\n"
               "                              화면 밖에 걸친 부분은 잘라냅니다.\n"
               "  --delay N                   --capture와 함께 주세요. N초(0~60) 동안 화면에\n"
               "                              카운트다운을 보여준 뒤 캡처합니다 (Esc로 취소).\n"
               "                              주지 않으면 환경설정의 캡처 지연을 따릅니다.\n"
               "  --no-clipboard              --capture와 함께 주세요. 파일로 저장만 하고\n"
               "                              클립보드에는 복사하지 않습니다.\n"
               "  --clipboard-only            --capture와 함께 주세요. 파일을 만들지 않고\n"
               "                              클립보드에만 복사합니다 (경로를 출력하지 않습니다).\n"
               "  --edit                      --capture와 함께 주세요. 캡처한 이미지를 편집기에서\n"
               "                              표시한 뒤 Enter로 저장합니다.\n"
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
               "  2   명령줄이 잘못되었습니다 (--region의 영역이 화면과 겹치지 않을 때도)\n"
               "  3   영역이나 창 선택 또는 캡처 지연이 취소되었습니다 (Esc 또는 오른쪽 클릭)\n"
               "  4   실행 중인 프로그램에 연결하지 못했거나 프로그램을 시작하지 못했습니다\n"
               "  %1  로고 이미지를 불러오지 못해 프로그램이 시작되지 않았습니다\n"
               "\n"
               "예: xdg-open \"$(TarnwickLabQK --capture area)\"\n"
               "    TarnwickLabQK --capture area --region \"$(slurp -f '%wx%h+%x+%y')\"\n")
        .arg(EXIT_ASSETS_MISSING);
}

QString version_text()
{
    // Like the help text, this brings its own final line feed.
    return QLatin1String(APP_NAME) + QLatin1Char(' ') + QLatin1String(VERSION) + QLatin1Char('\n');
}

int exit_status_of(ReplyStatus status)
{
    // With no default label, compilers can warn when ReplyStatus gains a value that is not
    // handled. Until it has a case, such a value leaves the switch like `failed` and `refused` and
    // counts as a failed command.
    switch (status) {
    case ReplyStatus::ok:
        return EXIT_COMMAND_OK;
    case ReplyStatus::cancelled:
        return EXIT_CANCELLED;
    case ReplyStatus::invalid:
        return EXIT_USAGE;
    case ReplyStatus::failed:
    case ReplyStatus::refused:
        break;
    }
    return EXIT_COMMAND_FAILED;
}

} // namespace tkl

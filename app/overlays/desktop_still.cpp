/*
 * Takes one picture of the whole desktop and lets later grabs be cut from it. DesktopStill maps
 * logical rectangles to pixels of that picture and can pose as a screen grabber for code that
 * expects a live one. StillTaker chooses the moment: it remembers how a window looked, then grabs
 * afresh on a timer and compares with still_shows until the window is gone or the wait is used up.
 * The callback receives the last grab, or null if that one failed.
 */
#include "overlays/desktop_still.h"

#include "overlays/log.h"
#include "platform/error.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tkl
{
namespace
{

// Keeps its own copy of the still, so it may outlive the DesktopStill that made it; QImage shares
// its pixels between copies, which keeps this cheap.
class StillGrabber : public platform::ScreenGrabber
{
public:
    StillGrabber(DesktopStill still, std::vector<platform::GrabRect> monitors)
        : _still(std::move(still)), _monitors(std::move(monitors))
    {
    }

    std::vector<platform::GrabRect> monitors() override { return _monitors; }

    platform::GrabbedImage grab(const platform::GrabRect &rect) override
    {
        // A rectangle partly off the desktop is cut to the part inside, so the result can be
        // smaller than asked for; one wholly outside throws.
        const QRect part = _still.in_picture(platform::as_qrect(rect)) & _still.picture().rect();
        if (part.isEmpty())
            throw Error(QStringLiteral("캡처 영역이 화면 밖에 있습니다."));
        const QImage crop = _still.picture().copy(part).convertToFormat(QImage::Format_RGB888);
        platform::GrabbedImage image;
        image.width = crop.width();
        image.height = crop.height();
        const qsizetype row_bytes = qsizetype(crop.width()) * 3;
        image.rgb = QByteArray(row_bytes * crop.height(), Qt::Uninitialized);
        // Copied row by row because QImage pads each line to a multiple of 4 bytes while image.rgb
        // is packed: 5 pixels are 15 bytes in a 16-byte line.
        for (int y = 0; y < crop.height(); ++y)
            std::memcpy(image.rgb.data() + y * row_bytes, crop.constScanLine(y), size_t(row_bytes));
        return image;
    }

private:
    DesktopStill _still;
    std::vector<platform::GrabRect> _monitors;
};

} // namespace

DesktopStill DesktopStill::grab(const ScreenGrabberOpener &open_grabber)
{
    const std::unique_ptr<platform::ScreenGrabber> grabber = open_grabber();
    std::vector<platform::GrabRect> monitors = grabber->monitors();
    // The first entry stands for the whole desktop, here and in bounds(), so the list must not be
    // empty.
    if (monitors.empty())
        throw Error(QStringLiteral("화면을 찾지 못했습니다."));
    QImage picture = platform::to_qimage(grabber->grab(monitors.front()));
    return DesktopStill(std::move(picture), std::move(monitors), platform::ScreenScales::from_application());
}

DesktopStill::DesktopStill(QImage picture, std::vector<platform::GrabRect> monitors,
                           platform::ScreenScales scales)
    : _picture(std::move(picture)), _monitors(std::move(monitors)), _scales(std::move(scales))
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    _picture.setDevicePixelRatio(primary != nullptr ? primary->devicePixelRatio() : 1.0);
}

QRect DesktopStill::in_picture(const QRect &logical) const
{
    // The picture starts at (0, 0) but the desktop may not, for example with a monitor left of the
    // primary one, so the desktop's corner is subtracted.
    const QRect device_bounds = _scales.to_device(bounds());
    const QRect device = _scales.to_device(logical).translated(-device_bounds.topLeft());
    if (device_bounds.size() == _picture.size() || device_bounds.isEmpty())
        return device;
    // A compositor that scales the desktop itself (Wayland at scale 2) gives
    // a picture of more pixels than Qt knows of, spread evenly over it.
    const double sx = double(_picture.width()) / device_bounds.width();
    const double sy = double(_picture.height()) / device_bounds.height();
    // Edges are scaled rather than sizes, so neighbouring rectangles still meet after rounding.
    // QRect's right and bottom are inclusive, hence the + 1 and - 1: at a scale of 2, columns 10
    // to 19 become 20 to 39.
    return QRect(QPoint(int(std::lround(device.left() * sx)), int(std::lround(device.top() * sy))),
                 QPoint(int(std::lround((device.right() + 1) * sx)) - 1,
                        int(std::lround((device.bottom() + 1) * sy)) - 1));
}

std::unique_ptr<platform::ScreenGrabber> DesktopStill::grabber() const
{
    return std::make_unique<StillGrabber>(*this, _monitors);
}

bool still_shows(const QImage &desktop, const QImage &look, const QRect &device_rect)
{
    // A grid of points over the window: where most of them still have the
    // window's colours, the window is still there.
    constexpr int STEPS = 24;
    constexpr int TOLERANCE = 24;
    int compared = 0;
    int alike = 0;
    for (int i = 0; i < STEPS; ++i) {
        for (int j = 0; j < STEPS; ++j) {
            // Samples the middle of each grid cell: a width of 480 gives x = 10, 30 and so on up
            // to 470.
            const QPoint in_look((2 * i + 1) * look.width() / (2 * STEPS),
                                 (2 * j + 1) * look.height() / (2 * STEPS));
            const QPoint on_screen =
                device_rect.topLeft() + QPoint((2 * i + 1) * device_rect.width() / (2 * STEPS),
                                               (2 * j + 1) * device_rect.height() / (2 * STEPS));
            // Points off the desktop are not counted, so a window partly off the screen is judged
            // by its visible part.
            if (!look.rect().contains(in_look) || !desktop.rect().contains(on_screen))
                continue;
            const QRgb a = look.pixel(in_look);
            const QRgb b = desktop.pixel(on_screen);
            ++compared;
            if (std::abs(qRed(a) - qRed(b)) <= TOLERANCE && std::abs(qGreen(a) - qGreen(b)) <= TOLERANCE &&
                std::abs(qBlue(a) - qBlue(b)) <= TOLERANCE)
                ++alike;
        }
    }
    // At least 60 % must match, in whole numbers: of 576 points, 346 are enough and 345 are not.
    // Without the first test, a window with no comparable point would count as still shown.
    return compared > 0 && alike * 10 >= compared * 6;
}

StillTaker::StillTaker(QWidget &leaving, ScreenGrabberOpener open_grabber, Taken taken, QObject *parent)
    : QObject(parent), _open_grabber(std::move(open_grabber)), _taken(std::move(taken))
{
    // Otherwise the look stays null, which makes start() skip the wait and _look() accept its
    // first grab.
    if (leaving.isVisible() && !leaving.isMinimized()) {
        _look_of_leaving = leaving.grab().toImage().convertToFormat(QImage::Format_RGB32);
        _leaving_rect = QRect(leaving.mapToGlobal(QPoint(0, 0)), leaving.size());
    }
    _timer = new QTimer(this);
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &StillTaker::_look);
}

void StillTaker::start()
{
    // A window that was not on the screen needs no wait.
    _timer->start(_look_of_leaving.isNull() ? 0 : FIRST_LOOK_MS);
}

void StillTaker::_look()
{
    std::shared_ptr<const DesktopStill> still;
    try {
        still = std::make_shared<const DesktopStill>(DesktopStill::grab(_open_grabber));
    } catch (const Error &error) {
        qCWarning(overlays_log) << "the desktop could not be grabbed:" << error.message();
    }
    // The interval is the delay that has just run out, so this sums the timer waits and not the
    // time spent grabbing: 60, 110, 160 and on to 3010, where the limit is passed and the still is
    // handed over even if it shows the window.
    _waited_ms += _timer->interval();
    if (still && !_look_of_leaving.isNull() && _waited_ms < GIVE_UP_MS) {
        if (still_shows(still->picture(), _look_of_leaving, still->in_picture(_leaving_rect))) {
            _timer->start(INTERVAL_MS);
            return;
        }
    } else if (still && !_look_of_leaving.isNull()) {
        qCWarning(overlays_log) << "the screen still showed the hidden window after" << _waited_ms << "ms";
    }
    // Moved to a local so that the callback stays alive while it runs, even if it destroys this
    // object; no member is used afterwards.
    const Taken taken = std::move(_taken);
    deleteLater();
    taken(still);
}

} // namespace tkl

// Screen grabber for X11: reads the root window, which holds every monitor.
// MIT-SHM when the server offers it, plain GetImage in bands otherwise. A
// grab through MIT-SHM hands over the server's 32-bit pixels as they are (the
// PNG writer converts them while it filters); the other paths convert to RGB.
// Rectangles are Qt's logical ones; the X server's are device pixels, which
// differ when Qt scales (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS).

#include "platform/freed.h"
#include "platform/screen_grabber.h"

#include "platform/error.h"
#include "platform/large_buffer.h"
#include "platform/screen_scale.h"

#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tkl::platform
{
namespace
{

[[noreturn]] void fail(const QString &what, const QString &cause)
{
    throw Error(QStringLiteral("%1: %2").arg(what, cause));
}

QString x_error_text(const xcb_generic_error_t *error)
{
    if (!error)
        return QStringLiteral("X 서버가 응답하지 않았습니다");
    return QStringLiteral("X 오류 코드 %1 (요청 %2)").arg(error->error_code).arg(error->major_code);
}

bool channel_shift(uint32_t mask, int *shift)
{
    if (mask == 0)
        return false;
    const int low = std::countr_zero(mask);
    if ((mask >> low) != 0xffu)
        return false;
    *shift = low;
    return true;
}

// A shared memory segment of `size` bytes attached here and by the X server
// on `connection`, which may write into it. It is marked for removal at once,
// so it goes away when the last side detaches (Linux still lets it be
// attached again while it lives). Nothing when MIT-SHM can't be had.
struct SharedSegment {
    int id = -1;
    void *address = nullptr;
    xcb_shm_seg_t segment = 0;
};
std::optional<SharedSegment> attach_segment(xcb_connection_t *connection, size_t size)
{
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0)
        return std::nullopt;
    void *address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void *>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return std::nullopt;
    }
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    Freed<xcb_generic_error_t> attach_error(
        xcb_request_check(connection, xcb_shm_attach_checked(connection, segment, uint32_t(id), 0)));
    shmctl(id, IPC_RMID, nullptr);
    if (attach_error) {
        shmdt(address);
        return std::nullopt;
    }
    return SharedSegment{id, address, segment};
}

} // namespace

// Shared memory for grabs, kept from one to the next. A grab goes band by
// band through a segment a band or two high: the X server writes a band
// into one half while the band before is copied out of the other. A fresh
// segment costs the X server a page fault for every page it writes (38 ms
// of its time for a whole 1920x1080 screen here); a segment it has written
// before costs none. The keeper holds its segment attached on a connection
// of its own, so the server keeps its mapping while grabbers come and go; a
// grabber attaches the same segment on its connection, and the server uses
// that mapping again. It is a band's size, not a screen's, so an idle
// program holds little for it, and it serves one grab at a time.
class X11SegmentKeeper
{
public:
    // The kept segment's size, when rows are no wider than it allows.
    static constexpr size_t SEGMENT_BYTES = size_t(512) << 10;

    X11SegmentKeeper() = default;
    ~X11SegmentKeeper() { release(); }

    X11SegmentKeeper(const X11SegmentKeeper &) = delete;
    X11SegmentKeeper &operator=(const X11SegmentKeeper &) = delete;

    // The segment, for one grab while the lease lives.
    struct Lease {
        std::unique_lock<std::mutex> hold;
        int id = -1;
        uint8_t *address = nullptr;
        size_t size = 0;
    };

    // A segment of at least `size` bytes kept attached on the display
    // `display`; absent when none can be had. While another grab holds it,
    // this waits: the rest of that grab costs less than a fresh segment's
    // page faults.
    std::optional<Lease> lend(const QByteArray &display, size_t size)
    {
        std::unique_lock hold(_mutex);
        const bool usable = _address && _size >= size && _display == display && _connection &&
                            !xcb_connection_has_error(_connection);
        if (!usable && !renew(display, size))
            return std::nullopt;
        return Lease{std::move(hold), _id, _address, _size};
    }

private:
    void release()
    {
        if (_connection)
            xcb_disconnect(_connection);
        _connection = nullptr;
        if (_address)
            shmdt(_address);
        _address = nullptr;
        _id = -1;
        _size = 0;
    }

    bool renew(const QByteArray &display, size_t size)
    {
        release();
        _connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
        if (xcb_connection_has_error(_connection)) {
            release();
            return false;
        }
        const std::optional<SharedSegment> shared = attach_segment(_connection, size);
        if (!shared) {
            release();
            return false;
        }
        _address = static_cast<uint8_t *>(shared->address);
        _id = shared->id;
        _size = size;
        _display = display;
        return true;
    }

    std::mutex _mutex;
    xcb_connection_t *_connection = nullptr;
    QByteArray _display;
    int _id = -1;
    uint8_t *_address = nullptr;
    size_t _size = 0;
};

namespace
{

class XcbScreenGrabber final : public ScreenGrabber
{
public:
    explicit XcbScreenGrabber(X11ScreenOptions options) : _options(std::move(options))
    {
        int screen_number = 0;
        _connection =
            xcb_connect(_options.display.isEmpty() ? nullptr : _options.display.constData(), &screen_number);
        if (const int code = xcb_connection_has_error(_connection)) {
            xcb_disconnect(_connection);
            _connection = nullptr;
            fail(QStringLiteral("화면에 연결할 수 없습니다"),
                 QStringLiteral("X 디스플레이 \"%1\" 연결 오류 %2")
                     .arg(QString::fromLocal8Bit(_options.display))
                     .arg(code));
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(_connection));
        for (int i = 0; i < screen_number && it.rem; ++i)
            xcb_screen_next(&it);
        _screen = it.data;
        try {
            if (!_screen)
                fail(QStringLiteral("화면에 연결할 수 없습니다"),
                     QStringLiteral("%1번 X 화면이 없습니다").arg(screen_number));
            _layout = find_layout();
        } catch (...) {
            xcb_disconnect(_connection);
            throw;
        }
    }

    ~XcbScreenGrabber() override { xcb_disconnect(_connection); }

    XcbScreenGrabber(const XcbScreenGrabber &) = delete;
    XcbScreenGrabber &operator=(const XcbScreenGrabber &) = delete;

    std::vector<GrabRect> monitors() override
    {
        std::vector<GrabRect> list = randr_monitors();
        if (list.empty())
            list.push_back(root_rect());
        for (GrabRect &monitor : list)
            monitor = as_grab_rect(_scales.to_logical(as_qrect(monitor)));
        list.insert(list.begin(), bounding_rect(list));
        return list;
    }

    // The device pixels of `rect` inside the root window are grabbed; a
    // rectangle that misses the root window entirely is an error.
    GrabbedImage grab(const GrabRect &rect) override
    {
        const GrabRect clipped = clip_to_screen(as_grab_rect(_scales.to_device(as_qrect(rect))), root_rect());
        GrabbedImage image;
        image.width = clipped.width;
        image.height = clipped.height;
        if (grab_shm(clipped, image))
            return image;
        image.rgb.resize(qsizetype(clipped.width) * clipped.height * 3);
        advise_huge_pages(image.rgb.data(), size_t(image.rgb.size()));
        grab_plain(clipped, image);
        return image;
    }

private:
    GrabRect root_rect() const { return {0, 0, _screen->width_in_pixels, _screen->height_in_pixels}; }

    PixelLayout find_layout() const
    {
        const auto unsupported = [&](const QString &cause) {
            fail(QStringLiteral("지원하지 않는 화면 형식입니다"), cause);
        };
        const xcb_setup_t *setup = xcb_get_setup(_connection);
        bool has_32bpp = false;
        for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
            if (f.data->depth == _screen->root_depth)
                has_32bpp = f.data->bits_per_pixel == 32;
        if (!has_32bpp)
            unsupported(
                QStringLiteral("화면의 색 깊이가 32비트 픽셀이 아닙니다 (%1비트)").arg(_screen->root_depth));
        for (auto d = xcb_screen_allowed_depths_iterator(_screen); d.rem; xcb_depth_next(&d)) {
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
                if (v.data->visual_id != _screen->root_visual)
                    continue;
                PixelLayout layout;
                if (v.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR ||
                    !channel_shift(v.data->red_mask, &layout.red_shift) ||
                    !channel_shift(v.data->green_mask, &layout.green_shift) ||
                    !channel_shift(v.data->blue_mask, &layout.blue_shift))
                    unsupported(QStringLiteral("루트 창의 색 형식이 8비트 RGB가 아닙니다"));
                return layout;
            }
        }
        unsupported(QStringLiteral("루트 창의 비주얼을 찾을 수 없습니다"));
        return {};
    }

    std::vector<GrabRect> randr_monitors() const
    {
        std::vector<GrabRect> list;
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(_connection, &xcb_randr_id);
        if (!ext || !ext->present)
            return list;
        Freed<xcb_randr_query_version_reply_t> version(
            xcb_randr_query_version_reply(_connection, xcb_randr_query_version(_connection, 1, 5), nullptr));
        if (!version || version->major_version < 1 ||
            (version->major_version == 1 && version->minor_version < 5))
            return list;
        Freed<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(
            _connection, xcb_randr_get_monitors(_connection, _screen->root, 1), nullptr));
        if (!reply)
            return list;
        for (auto m = xcb_randr_get_monitors_monitors_iterator(reply.ptr); m.rem;
             xcb_randr_monitor_info_next(&m))
            if (m.data->width > 0 && m.data->height > 0)
                list.push_back({m.data->x, m.data->y, m.data->width, m.data->height});
        return list;
    }

    // Converts rows of 32-bit root pixels into RGB triples.
    void convert(const uint8_t *src, int rows, int first_row, GrabbedImage &image) const
    {
        auto *out = reinterpret_cast<uint8_t *>(image.rgb.data()) + qsizetype(first_row) * image.width * 3;
        pixels_to_rgb(reinterpret_cast<const uint32_t *>(src), image.width, rows, image.width, out, _layout);
    }

    // Whether the server offers MIT-SHM and it is to be used.
    bool shm_offered() const
    {
        if (!_options.shared_memory)
            return false;
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(_connection, &xcb_shm_id);
        return ext && ext->present;
    }

    // A segment of at least `size` bytes attached on this connection, for
    // one grab: the kept one (X11SegmentKeeper) when there is one, else one
    // of its own.
    struct GrabSegment {
        xcb_shm_seg_t segment = 0;
        const uint8_t *address = nullptr;
        size_t size = 0;
        std::optional<X11SegmentKeeper::Lease> lease; // none: the segment is this grab's own
    };
    std::optional<GrabSegment> grab_segment(size_t size) const
    {
        if (std::optional<X11SegmentKeeper::Lease> lease =
                _options.keeper ? _options.keeper->lend(_options.display, size) : std::nullopt) {
            const xcb_shm_seg_t segment = xcb_generate_id(_connection);
            Freed<xcb_generic_error_t> attach_error(xcb_request_check(
                _connection, xcb_shm_attach_checked(_connection, segment, uint32_t(lease->id), 0)));
            if (!attach_error)
                return GrabSegment{segment, lease->address, lease->size, std::move(lease)};
        }
        const std::optional<SharedSegment> shared = attach_segment(_connection, size);
        if (!shared)
            return std::nullopt;
        return GrabSegment{shared->segment, static_cast<const uint8_t *>(shared->address), size, {}};
    }

    // The grab through shared memory, band by band: the X server writes a
    // band into one half of the segment while the band before is copied out
    // of the other half into the image, which keeps the server's 32-bit
    // pixels as they are. False when MIT-SHM is not usable here (a remote
    // display, no extension, no segment) or the server refuses a band.
    bool grab_shm(const GrabRect &r, GrabbedImage &image) const
    {
        if (!shm_offered())
            return false;
        const size_t row_bytes = size_t(r.width) * 4;
        std::optional<GrabSegment> shared =
            grab_segment(std::max(X11SegmentKeeper::SEGMENT_BYTES, 2 * row_bytes));
        if (!shared)
            return false;
        const int half_rows = int(shared->size / 2 / row_bytes);
        const std::shared_ptr<uint8_t> pixels = allocate_large_buffer(row_bytes * size_t(r.height));

        struct Band {
            xcb_shm_get_image_cookie_t cookie;
            int top = 0;
            int rows = 0;
            size_t offset = 0;
        };
        std::vector<Band> asked; // oldest first, at most one for each half
        int next_top = 0;
        const auto ask = [&](size_t offset) {
            if (next_top >= r.height)
                return;
            const int rows = std::min(half_rows, r.height - next_top);
            asked.push_back(
                {xcb_shm_get_image(_connection, _screen->root, int16_t(r.left), int16_t(r.top + next_top),
                                   uint16_t(r.width), uint16_t(rows), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                   shared->segment, uint32_t(offset)),
                 next_top, rows, offset});
            next_top += rows;
        };
        ask(0);
        ask(size_t(half_rows) * row_bytes);
        bool ok = true;
        while (!asked.empty()) {
            const Band band = asked.front();
            asked.erase(asked.begin());
            if (!ok) {
                xcb_discard_reply(_connection, band.cookie.sequence);
                continue;
            }
            Freed<xcb_generic_error_t> error;
            Freed<xcb_shm_get_image_reply_t> reply(
                xcb_shm_get_image_reply(_connection, band.cookie, &error.ptr));
            const size_t bytes = size_t(band.rows) * row_bytes;
            ok = reply && reply->size >= bytes;
            if (!ok)
                continue;
            std::memcpy(pixels.get() + size_t(band.top) * row_bytes, shared->address + band.offset, bytes);
            ask(band.offset);
        }
        xcb_shm_detach(_connection, shared->segment);
        xcb_flush(_connection);
        if (!shared->lease)
            shmdt(shared->address);
        if (!ok)
            return false;
        image.pixels = pixels;
        image.stride = std::ptrdiff_t(row_bytes);
        image.layout = _layout;
        return true;
    }

    // Rows per band of a plain grab: a small reply buffer reused band after
    // band costs far fewer page faults than one the size of the screen.
    static int band_rows(int width, int bytes) { return std::max(1, bytes / (width * 4)); }

    // GetImage band by band.
    void grab_plain(const GrabRect &r, GrabbedImage &image) const
    {
        const int band = band_rows(r.width, 1 << 20);
        for (int y = 0; y < r.height; y += band) {
            const int rows = std::min(band, r.height - y);
            Freed<xcb_generic_error_t> error;
            Freed<xcb_get_image_reply_t> reply(xcb_get_image_reply(
                _connection,
                xcb_get_image(_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, _screen->root, int16_t(r.left),
                              int16_t(r.top + y), uint16_t(r.width), uint16_t(rows), ~0u),
                &error.ptr));
            if (!reply)
                fail(QStringLiteral("화면을 캡처할 수 없습니다"), x_error_text(error.ptr));
            if (xcb_get_image_data_length(reply.ptr) < r.width * rows * 4)
                fail(QStringLiteral("화면을 캡처할 수 없습니다"),
                     QStringLiteral("X 서버가 보낸 이미지가 너무 작습니다"));
            convert(xcb_get_image_data(reply.ptr), rows, y, image);
        }
    }

    X11ScreenOptions _options;
    xcb_connection_t *_connection = nullptr;
    xcb_screen_t *_screen = nullptr;
    PixelLayout _layout;
    ScreenScales _scales = ScreenScales::from_application();
};

} // namespace

std::shared_ptr<X11SegmentKeeper> make_x11_segment_keeper()
{
    return std::make_shared<X11SegmentKeeper>();
}

std::unique_ptr<ScreenGrabber> open_x11_screen_grabber(const X11ScreenOptions &options)
{
    return std::make_unique<XcbScreenGrabber>(options);
}

void prepare_x11_screen_grabs(const X11ScreenOptions &options)
{
    // One whole grab: the X server then has written the kept segment and
    // this side has read it, so neither takes its page faults again.
    try {
        XcbScreenGrabber grabber(options);
        (void)grabber.grab(grabber.monitors().front());
    } catch (const Error &) {
    }
}

} // namespace tkl::platform

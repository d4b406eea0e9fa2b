/*
 * Finds the pictures and videos in the save folder, shows the newest three as rows, and reveals,
 * opens or deletes a file when its row's buttons are clicked. Data runs in a circle:
 * refresh_recent() lists the folder and hands the paths to the panel with callbacks, a clicked
 * button calls one with its path, and a deletion refreshes the panel again. Rows appear at once
 * and image thumbnails are filled in afterwards from background work. A counter and a small cache,
 * both kept by the panel, stop late results from reaching a newer list and unchanged images from
 * being decoded twice.
 */
#include "main/recent_panel.h"

#include "main/icons.h"
#include "main/palette.h"
#include "main/widget_kit.h"
#include "platform/background.h"
#include "platform/folders.h"
#include "platform/process.h"

#include <QAction>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

namespace tkl
{
namespace
{

// The amount with `decimals` digits, rounded as the C library does (ties to even).
QString format_amount(double amount, int decimals, const char *unit)
{
    std::array<char, 64> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%.*f %s", decimals, amount, unit);
    return QString::fromLatin1(buffer.data());
}

} // namespace

// Works in device pixels throughout and marks the result with the ratio at the end. For a 92 x 54
// box at ratio 2 the target is 184 x 108; a 1920 x 1080 image is scaled to 192 x 108 to cover it
// and drawn at x = -4, so 4 pixels are cut from each side.
QImage rounded_thumbnail_image(const QImage &image, const QSize &size, qreal device_pixel_ratio)
{
    // Smooth scaling keeps one-bit and indexed images in their format, where
    // it averages nothing and can turn a picture black: scale true colour.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QSize pixels = size * device_pixel_ratio;
    QImage scaled = source.scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QImage rounded(pixels, QImage::Format_ARGB32_Premultiplied);
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(pixels)), THUMBNAIL_RADIUS * device_pixel_ratio,
                        THUMBNAIL_RADIUS * device_pixel_ratio);
    // The clip cuts both the overhang of the covering image and the corners; what lies outside it
    // keeps the transparent fill.
    painter.setClipPath(clip);
    painter.drawImage(
        QPointF((pixels.width() - scaled.width()) / 2.0, (pixels.height() - scaled.height()) / 2.0), scaled);
    painter.end();
    // Set after painting has ended: with the ratio already on the image, the painter would take
    // the coordinates above as logical and scale them a second time.
    rounded.setDevicePixelRatio(device_pixel_ratio);
    return rounded;
}

// QPixmap belongs to the GUI thread, so unlike the image form this one is for the window's thread.
QPixmap rounded_thumbnail(const QImage &image, const QSize &size, qreal device_pixel_ratio)
{
    return QPixmap::fromImage(rounded_thumbnail_image(image, size, device_pixel_ratio));
}

namespace
{

// A row's picture box: a play sign for a video; an image's thumbnail is
// made later, off the window's thread (the panel's _show_thumbnails).
QLabel *thumbnail_label(const QString &extension, QWidget *parent)
{
    auto *thumb = new QLabel(parent);
    thumb->setFixedSize(92, 54);
    thumb->setAlignment(Qt::AlignCenter);
    thumb->setStyleSheet(QStringLiteral("QLabel { background: #EEF2F0; border: none; border-radius: %1px; }")
                             .arg(THUMBNAIL_RADIUS));
    if (!is_image_extension(extension))
        thumb->setPixmap(icon_pixmap(QStringLiteral("play"), 28, QColor("#5E6872")));
    return thumb;
}

// A line of text that gives up its width to the row: where it does not fit,
// its middle gives way to "…" and the whole text is its tooltip.
class ElidedLabel : public QLabel
{
public:
    ElidedLabel(const QString &text, QWidget *parent) : QLabel(text, parent), _full(text)
    {
        // The row's layout ignores the text's own width, so a long file name cannot push the badge
        // and the buttons out; the zero minimum width below serves the same end.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // Elided from the full text, not from the text now shown, so that a row made wider gets
        // its missing letters back.
        const QString shown = fontMetrics().elidedText(_full, Qt::ElideMiddle, contentsRect().width());
        setText(shown);
        setToolTip(shown == _full ? QString() : _full);
    }

private:
    const QString _full;
};

// The button holds its own copies of the callback and the path, so it does not depend on the
// caller's arguments living on. An empty callback makes the click do nothing.
MiniIconButton *mini_button(const char *icon, const char *tooltip, const QString &path,
                            const PathCallback &callback, QWidget *parent)
{
    auto *button = new MiniIconButton(QString::fromLatin1(icon), parent);
    button->setToolTip(QString::fromUtf8(tooltip));
    QObject::connect(button, &QPushButton::clicked, parent, [callback, path] {
        if (callback)
            callback(path);
    });
    return button;
}

} // namespace

// Divides by 1024 until the amount drops below it, and shows a decimal from GB upwards. 1536 bytes
// become 1.5 KB and print as "2 KB"; 2560 bytes become 2.5 KB and also print as "2 KB", since ties
// go to the even digit. From 1024 GB on, the loop runs out and the rest is given in TB, however
// large.
QString human_size(qint64 value)
{
    double amount = static_cast<double>(value);
    for (const char *unit : {"B", "KB", "MB", "GB"}) {
        if (amount < 1024)
            return format_amount(amount, std::string_view(unit) == "GB" ? 1 : 0, unit);
        amount /= 1024;
    }
    return format_amount(amount, 1, "TB");
}

QString file_extension(const QString &name)
{
    // The last dot counts: "a.tar.gz" gives "gz". A dot at index 0 (".png") or at the end ("a.")
    // gives the empty text.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1).toLower();
}

// Compares case-sensitively, so it expects the lower-case form file_extension() returns. This list
// and the video one decide which files are listed at all; the image list also decides which rows
// get a thumbnail and can be pinned.
bool is_image_extension(const QString &extension)
{
    return extension == QLatin1String("jpg") || extension == QLatin1String("jpeg") ||
           extension == QLatin1String("png");
}

bool is_video_extension(const QString &extension)
{
    return extension == QLatin1String("mp4") || extension == QLatin1String("mov") ||
           extension == QLatin1String("mkv");
}

QStringList list_recent_files(const QString &folder)
{
    // The result is not looked at: if the folder cannot be made, the listing below is simply
    // empty.
    QDir().mkpath(folder);
    QFileInfoList entries;
    const QFileInfoList all = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &info : all) {
        // Hidden names are the recordings' temporary files (a stream being
        // made into an MP4): never offered while they are being written.
        if (info.fileName().startsWith(QLatin1Char('.')))
            continue;
        const QString extension = file_extension(info.fileName());
        if (is_image_extension(extension) || is_video_extension(extension))
            entries.append(info);
    }
    // The entries arrive sorted by name and the sort is stable, so files with the same
    // modification time stay in name order and do not swap places between refreshes.
    std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return a.lastModified() > b.lastModified();
    });
    QStringList paths;
    for (const QFileInfo &info : entries)
        paths.append(info.filePath());
    return paths;
}

RecentRow::RecentRow(const QString &_path, const PathCallback &reveal_callback,
                     const PathCallback &open_callback, const PathCallback &delete_callback, QWidget *parent,
                     RevealStyle reveal)
    : QFrame(parent), path(_path)
{
    setObjectName(QStringLiteral("RecentRow"));
    setFixedHeight(68);
    // Transparent, so that the panel's rounded corners stay visible.
    setStyleSheet(
        QStringLiteral("QFrame { background: transparent; border: none; border-bottom: 1px solid %1; }")
            .arg(BORDER_SOFT));

    // Time and size are read once, here; a row does not follow later changes of its file, which
    // show up when the panel is rebuilt.
    const QFileInfo info(path);
    const QString extension = file_extension(info.fileName());

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 7, 10, 7);
    row->setSpacing(12);
    thumbnail = thumbnail_label(extension, this);
    row->addWidget(thumbnail);

    auto *text_column = new QVBoxLayout();
    text_column->setSpacing(3);
    auto *name = new ElidedLabel(info.fileName(), this);
    name->setObjectName(QStringLiteral("RecentName"));
    // QLabel is itself a QFrame, so the row's style rule reaches its labels too; without "border:
    // none" each would draw the row's bottom line under itself.
    name->setStyleSheet(
        QStringLiteral("QLabel { border: none; font-size: 13px; font-weight: 600; color: %1; }").arg(TEXT));
    const QString meta_text = info.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                              QStringLiteral("    ") + human_size(info.size());
    auto *meta = new ElidedLabel(meta_text, this);
    meta->setObjectName(QStringLiteral("RecentMeta"));
    meta->setStyleSheet(QStringLiteral("QLabel { border: none; font-size: 12px; color: %1; }").arg(SUB));
    text_column->addStretch();
    text_column->addWidget(name);
    text_column->addWidget(meta);
    text_column->addStretch();
    row->addLayout(text_column, 1);

    row->addWidget(new FormatBadge(extension.isEmpty() ? QStringLiteral("FILE") : extension, this), 0,
                   Qt::AlignVCenter);
    // What the button does here: Finder selects the file on macOS; elsewhere
    // the file manager opens its folder.
    row->addWidget(mini_button("folder",
                               reveal == RevealStyle::select_with_open_tool ? "Finder에서 저장 위치 열기"
                                                                            : "파일 관리자에서 열기",
                               path, reveal_callback, this));
    if (is_video_extension(extension)) {
        row->addWidget(mini_button("play", "파일 열기", path, open_callback, this));
    } else {
        // Fills the place of the play button in rows without one, so that the folder button and
        // the badge line up from row to row.
        auto *slot = new QWidget(this);
        slot->setObjectName(QStringLiteral("RecentEmptySlot"));
        slot->setFixedSize(34, 34);
        slot->setStyleSheet(QStringLiteral("background: transparent;"));
        row->addWidget(slot);
    }
    row->addWidget(mini_button("trash", "파일 삭제", path, delete_callback, this));
    if (is_image_extension(extension)) {
        auto *pin = new QAction(QStringLiteral("화면에 고정"), this);
        connect(pin, &QAction::triggered, this, [this] { emit pin_requested(path); });
        addAction(pin);
        // With this policy Qt builds the context menu from the widget's own actions, here the pin
        // action added above.
        setContextMenuPolicy(Qt::ActionsContextMenu);
        setToolTip(QStringLiteral("더블 클릭하면 화면에 고정합니다"));
    }
}

void RecentRow::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (is_image_extension(file_extension(path)))
        emit pin_requested(path);
    QFrame::mouseDoubleClickEvent(event);
}

RecentPanel::RecentPanel(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("RecentPanel"));
    setStyleSheet(
        QStringLiteral("QFrame#RecentPanel { background: white; border: 1px solid %1; border-radius: 14px; }")
            .arg(BORDER));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
}

void RecentPanel::set_files(const QStringList &files, const PathCallback &reveal_callback,
                            const PathCallback &open_callback, const PathCallback &delete_callback,
                            RevealStyle reveal)
{
    QLayout *column = layout();
    // takeAt() hands the layout item to this loop, which must delete it; the widget is not owned
    // by the item and goes separately. Its deletion is deferred because the call may come from a
    // click on a button of that very row (delete, then refresh), which must outlive its own
    // signal. Hiding it keeps the old row off the screen until then. The stretch has no widget and
    // is just deleted.
    while (QLayoutItem *item = column->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (files.isEmpty()) {
        auto *empty = new QLabel(QStringLiteral("최근 파일이 없습니다."), this);
        empty->setObjectName(QStringLiteral("RecentEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setMinimumHeight(120);
        empty->setStyleSheet(
            QStringLiteral("QLabel { color: %1; font-size: 13px; background: transparent; }").arg(SUB));
        column->addWidget(empty);
        // An empty list goes this way too: it raises the generation, so that thumbnails still
        // being made are dropped, and it clears the cache.
        _show_thumbnails({});
        return;
    }
    QList<RecentRow *> shown;
    for (const QString &file : files.mid(0, 3)) {
        shown.append(new RecentRow(file, reveal_callback, open_callback, delete_callback, this, reveal));
        connect(shown.last(), &RecentRow::pin_requested, this, &RecentPanel::pin_requested);
        column->addWidget(shown.last());
    }
    // The constructor installs a QVBoxLayout, which makes the cast valid; QLayout itself has no
    // addStretch().
    static_cast<QVBoxLayout *>(column)->addStretch();
    _show_thumbnails(shown);
}

// Splits the image rows into those whose cached thumbnail still fits and those to be made, then
// fills the rows at once if nothing is to be made, or after the background work. The new rows must
// already be in the layout, since they are found again through rows().
void RecentPanel::_show_thumbnails(const QList<RecentRow *> &shown)
{
    const quint64 generation = ++_generation;
    // What is wanted now; kept thumbnails of files no longer shown, or
    // changed since, are let go.
    struct Wanted {
        QString path;
        QDateTime modified;
        qint64 size = 0;
    };
    QList<Wanted> wanted;
    QHash<QString, Thumbnail> kept;
    for (RecentRow *row : shown) {
        if (!is_image_extension(file_extension(row->path)))
            continue;
        const QFileInfo info(row->path);
        const Wanted file{row->path, info.lastModified(), info.size()};
        // Same path, time and size count as the same file. A file that did not decode is cached as
        // well, with a null picture, so it is not read again until it changes.
        const auto known = _thumbnails.constFind(file.path);
        if (known != _thumbnails.constEnd() && known->modified == file.modified && known->size == file.size)
            kept.insert(file.path, *known);
        else
            wanted.append(file);
    }
    _thumbnails = kept;
    // Looks the rows up when it runs instead of keeping pointers to them, as rows may have been
    // replaced by the time the background work ends.
    const auto fill_rows = [this] {
        for (RecentRow *row : rows()) {
            const auto made = _thumbnails.constFind(row->path);
            if (made != _thumbnails.constEnd() && !made->picture.isNull())
                row->thumbnail->setPixmap(QPixmap::fromImage(made->picture));
        }
    };
    if (wanted.isEmpty()) {
        fill_rows();
        // Queued, so that the signal comes after set_files() has returned even when there was
        // nothing to make.
        QMetaObject::invokeMethod(this, &RecentPanel::thumbnails_ready, Qt::QueuedConnection);
        return;
    }
    // A large screenshot takes a while to decode and scale: never on the
    // window's thread.
    const QSize box(92, 54);
    // Read here, on the window's thread, and passed by value: the background function must not
    // touch the widget.
    const qreal ratio = devicePixelRatioF();
    auto made = std::make_shared<QList<Thumbnail>>();
    platform::run_in_background(
        this,
        [wanted, made, box, ratio] {
            for (const Wanted &file : wanted) {
                // Each wanted file gets an entry, a null one if it fails to decode, so that
                // position i in the results matches position i in `wanted` when they are stored
                // below.
                const QImage image(file.path);
                made->append({file.modified, file.size,
                              image.isNull() ? QImage() : rounded_thumbnail_image(image, box, ratio)});
            }
        },
        [this, generation, wanted, made, fill_rows] {
            // If lists A and B are set in quick succession, A's result carries the older number
            // and is dropped whole. Nothing is lost: B found A's files missing from the cache and
            // asked for those it shows itself.
            if (generation != _generation)
                return; // a newer list is on its way
            for (qsizetype i = 0; i < made->size(); ++i)
                _thumbnails.insert(wanted.at(i).path, made->at(i));
            fill_rows();
            Q_EMIT thumbnails_ready();
        });
}

QList<RecentRow *> RecentPanel::rows() const
{
    QList<RecentRow *> result;
    for (int i = 0; i < layout()->count(); ++i) {
        // The stretch (no widget) and the empty-list label both give null here and are passed
        // over.
        if (auto *row = qobject_cast<RecentRow *>(layout()->itemAt(i)->widget()))
            result.append(row);
    }
    return result;
}

namespace
{

// Opens `path` (a file or folder) with the desktop's handler; when the
// desktop has none, says so in a box titled `title`.
void open_with_desktop(QWidget *parent, const QString &path, const QString &title)
{
    // Made absolute first, because a file URL built from a relative path does not say where the
    // file is.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(absolute)))
        return;
    QMessageBox::warning(parent, title,
                         QStringLiteral("이 데스크톱에서 열어 줄 프로그램을 찾지 못했습니다.\n"
                                        "파일 관리자에서 직접 열어주세요: ") +
                             QDir::toNativeSeparators(absolute));
}

// Asks `text` in the box "파일 삭제"; "아니요" is the default.
bool ask_yes_no(QWidget *parent, const QString &text)
{
    QMessageBox question(QMessageBox::Question, QStringLiteral("파일 삭제"), text,
                         QMessageBox::Yes | QMessageBox::No, parent);
    question.button(QMessageBox::Yes)->setText(QStringLiteral("예"));
    question.button(QMessageBox::No)->setText(QStringLiteral("아니요"));
    question.setDefaultButton(QMessageBox::No);
    // Anything but an explicit yes, such as closing the box, counts as no.
    return question.exec() == QMessageBox::Yes;
}

} // namespace

// Neither the parent nor the panel is owned, and both must outlive the use of this object. The
// panel's buttons in turn call back into it through `this`, so it must live as long as they can be
// clicked.
RecentFileActions::RecentFileActions(QWidget *parent, RecentPanel *panel, std::function<QString()> save_dir,
                                     RevealStyle reveal)
    : _parent(parent), _panel(panel), _save_dir(std::move(save_dir)), _reveal(reveal)
{
}

// Defined here because the header only declares ChildProcess, and destroying the vector of
// unique_ptr needs the complete type.
RecentFileActions::~RecentFileActions() = default;

// Asks for the save folder anew, so a changed setting takes effect at the next refresh.
void RecentFileActions::refresh_recent()
{
    _panel->set_files(
        list_recent_files(_save_dir()), [this](const QString &path) { reveal_path(path); },
        [this](const QString &path) { open_path(path); }, [this](const QString &path) { delete_path(path); },
        _reveal);
}

void RecentFileActions::open_save_dir()
{
    const QString folder = _save_dir();
    if (const std::optional<QString> reason = platform::make_folder(folder)) {
        QMessageBox::critical(_parent, QStringLiteral("저장 폴더 열기 실패"),
                              QStringLiteral("저장 폴더를 만들 수 없습니다: %1\n%2")
                                  .arg(QDir::toNativeSeparators(folder), *reason));
        return;
    }
    open_with_desktop(_parent, folder, QStringLiteral("저장 폴더 열기 실패"));
}

void RecentFileActions::reveal_path(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        // Refreshed before the box opens, so that the list behind it no longer shows the missing
        // file.
        refresh_recent();
        QMessageBox::information(_parent, QStringLiteral("파일 없음"),
                                 QStringLiteral("파일이 이미 이동되었거나 삭제되었습니다."));
        return;
    }
    if (_reveal == RevealStyle::open_folder) {
        open_with_desktop(_parent, info.absolutePath(), QStringLiteral("저장 위치 열기 실패"));
        return;
    }
    // Children that have ended are let go; the others run on by themselves.
    std::erase_if(_reveal_children, [](const auto &child) { return !child->running(); });
    auto child = std::make_unique<platform::ChildProcess>();
    platform::ChildOptions options;
    options.stdin_pipe = false;
    try {
        child->start(QStringLiteral("open"), {QStringLiteral("-R"), info.absoluteFilePath()}, options);
    } catch (const Error &error) {
        QMessageBox::critical(_parent, QStringLiteral("저장 위치 열기 실패"), error.message());
        return;
    }
    // Kept after this call returns without waiting for it; an ended child stays in the list until
    // the next reveal clears it out. One that failed to start does not get here.
    _reveal_children.push_back(std::move(child));
}

void RecentFileActions::open_path(const QString &path)
{
    open_with_desktop(_parent, path, QStringLiteral("파일 열기 실패"));
}

// Answering no, or a failed removal, leaves the file and the panel as they are. A file that has
// vanished by the time the question is answered is not an error: the panel is just refreshed.
void RecentFileActions::delete_path(const QString &path)
{
    const QFileInfo info(path);
    if (!ask_yes_no(_parent, QStringLiteral("이 파일을 삭제할까요?\n") + info.fileName()))
        return;
    QFile file(path);
    // exists() follows a link to its target, so a link whose target is gone reports false; the
    // second test lets such a link be deleted too.
    if (info.exists() || info.isSymLink()) {
        // Into the desktop's trash where there is one, so that a slip can be
        // undone; else removed for good once the user says so.
        if (!file.moveToTrash()) {
            if (!ask_yes_no(_parent, QStringLiteral("휴지통으로 옮길 수 없습니다. 완전히 삭제할까요?\n") +
                                         info.fileName()))
                return;
            if (!file.remove()) {
                QMessageBox::critical(_parent, QStringLiteral("삭제 실패"),
                                      QStringLiteral("파일을 삭제하지 못했습니다: ") +
                                          QDir::toNativeSeparators(path) + QStringLiteral("\n") +
                                          file.errorString());
                return;
            }
        }
    }
    refresh_recent();
}

} // namespace tkl

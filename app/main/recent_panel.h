#pragma once

#include "platform_bundle/platform_bundle.h"

#include <QDateTime>
#include <QFrame>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace tkl
{

namespace platform
{
class ChildProcess;
}

// A byte count as display text: "0 B", "1023 B", "2 KB", "1 MB", "1.5 GB",
// "1.0 TB". Amounts are rounded to the nearest value, ties to even.
QString human_size(qint64 value);

// The lower-case extension of a file name without its dot ("png"), or the
// empty text when the name has none (no dot, or only a first or last dot).
QString file_extension(const QString &name);
bool is_image_extension(const QString &extension);
bool is_video_extension(const QString &extension);

// Corner radius of a row's thumbnail.
inline constexpr int THUMBNAIL_RADIUS = 8;

// `image` scaled to cover `size` (logical pixels, at `device_pixel_ratio`),
// centred, with rounded corners and transparent outside them. The image form
// may be made on any thread.
QImage rounded_thumbnail_image(const QImage &image, const QSize &size, qreal device_pixel_ratio);
QPixmap rounded_thumbnail(const QImage &image, const QSize &size, qreal device_pixel_ratio);

// The media files directly in `folder` (no subfolders), newest first. The
// folder is created with its missing parents first.
QStringList list_recent_files(const QString &folder);

using PathCallback = std::function<void(const QString &path)>;

// One file of the recent-files panel: thumbnail, name, time and size, format
// badge, and the buttons to reveal, open (videos only) and delete it.
class RecentRow : public QFrame
{
    Q_OBJECT
public:
    RecentRow(const QString &path, const PathCallback &reveal_callback, const PathCallback &open_callback,
              const PathCallback &delete_callback, QWidget *parent = nullptr,
              RevealStyle reveal = RevealStyle::open_folder);

    const QString path;
    // The picture box (92 x 54), empty until an image's thumbnail is made.
    QLabel *thumbnail = nullptr;

Q_SIGNALS:
    // An image's "화면에 고정" (its row's menu, or a double click on the row).
    void pin_requested(const QString &path);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

// The list of the three newest files at the bottom of the main window.
class RecentPanel : public QFrame
{
    Q_OBJECT
public:
    explicit RecentPanel(QWidget *parent = nullptr);

    // Shows the first three of `files` (or the empty-list text); `reveal`
    // names what the folder button does.
    void set_files(const QStringList &files, const PathCallback &reveal_callback,
                   const PathCallback &open_callback, const PathCallback &delete_callback,
                   RevealStyle reveal = RevealStyle::open_folder);

    // The rows shown now, top to bottom.
    QList<RecentRow *> rows() const;

Q_SIGNALS:
    // The thumbnails of the files last set are all in their rows (images
    // that don't decode keep an empty box).
    void thumbnails_ready();
    // A row's image asked to be pinned to the screen.
    void pin_requested(const QString &path);

private:
    // An image file's thumbnail as made, for the file as it was then.
    struct Thumbnail {
        QDateTime modified;
        qint64 size = 0;
        QImage picture; // null when the file did not decode
    };
    void _show_thumbnails(const QList<RecentRow *> &shown);

    // The thumbnails of the files shown, so that a refresh reads no image
    // again unless it changed.
    QHash<QString, Thumbnail> _thumbnails;
    // Counts set_files() calls: thumbnails made for an older list are dropped.
    quint64 _generation = 0;
};

// The file actions behind the panel and the "save folder" controls of the
// main window. Boxes it shows have `parent` as their parent; `save_dir`
// gives the current save folder each time it is needed; `reveal` is the
// platform's way of showing a file in its folder.
class RecentFileActions
{
public:
    RecentFileActions(QWidget *parent, RecentPanel *panel, std::function<QString()> save_dir,
                      RevealStyle reveal);
    ~RecentFileActions();
    RecentFileActions(const RecentFileActions &) = delete;
    RecentFileActions &operator=(const RecentFileActions &) = delete;

    // Rebuilds the panel from the save folder.
    void refresh_recent();
    // Creates the save folder when missing and shows it in the file manager.
    void open_save_dir();
    // Shows the file in the file manager (selected in Finder on macOS).
    void reveal_path(const QString &path);
    // Opens the file in the system's default application.
    void open_path(const QString &path);
    // Deletes the file after asking.
    void delete_path(const QString &path);

private:
    QWidget *_parent;
    RecentPanel *_panel;
    std::function<QString()> _save_dir;
    RevealStyle _reveal;
    // `open -R` children: not waited for, kept until they have ended.
    std::vector<std::unique_ptr<platform::ChildProcess>> _reveal_children;
};

} // namespace tkl

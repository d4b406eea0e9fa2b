#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

namespace tkl
{

// The messages between a new start of the program and the running instance.
// Each is one line of JSON ending in a line feed:
//   request  {"action":"capture_full"}
//            {"action":"capture_area","region":{"x":10,"y":20,"width":200,"height":100}}
//            {"action":"capture_full","delay":3,"after":"copy_only"}
//   reply    {"status":"ok","message":"","path":"/home/.../TarnwickLabQK_....png"}
// The running instance answers each request once and closes the connection.

// The longest line either side accepts, line feed included.
inline constexpr int MAX_MESSAGE_BYTES = 4096;

// The actions a request may name.
const QStringList &instance_actions();

enum class ReplyStatus {
    ok,        // done
    failed,    // the command ran and failed, or does not fit the moment
    cancelled, // the user abandoned it (Esc or a right click in a selector)
    refused,   // the message was not understood
    invalid,   // the command's argument does not fit the desktop (a region on no screen)
};

struct InstanceReply {
    ReplyStatus status = ReplyStatus::failed;
    QString message; // Korean, for the user; empty on success
    QString path;    // the saved file, when the command saved one
};

// How a screenshot asked for from outside differs from the settings: the
// seconds to wait before it (0 to MAX_REQUEST_DELAY), and what it becomes
// ("save_and_copy", "save_only" or "copy_only"); each only for a capture
// action, and unset to follow the settings.
inline constexpr int MAX_REQUEST_DELAY = 60;
struct CaptureOptions {
    std::optional<int> delay;
    QString after;
    bool edit = false; // the screenshot opens in the editor before it is saved
    friend bool operator==(const CaptureOptions &, const CaptureOptions &) = default;
};

// `region`: the rectangle of capture_area or record_area, given instead of
// the selector, in logical desktop coordinates.
QByteArray encode_request(const QString &action, const std::optional<QRect> &region = std::nullopt,
                          const CaptureOptions &options = {});
QByteArray encode_reply(const InstanceReply &reply);

// A request line (without its line feed) read as a known action, or why not.
// A region must have a size of at least 1x1, edges within int, and an area action.
struct ParsedRequest {
    QString action;
    QString error; // empty when `action` holds a known action
    std::optional<QRect> region;
    CaptureOptions options;
};
ParsedRequest parse_request(const QByteArray &line);

// A reply line (without its line feed); nothing when it is not a reply.
std::optional<InstanceReply> parse_reply(const QByteArray &line);

} // namespace tkl

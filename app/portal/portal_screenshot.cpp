/*
 * Requests a non-interactive screenshot from the portal and turns the file it names into an image
 * in memory. Whatever the outcome, the caller gets one ScreenshotResult, and its response tells
 * whether the image may be used.
 */
#include "portal/portal_screenshot.h"

#include "portal/log.h"

#include <QImageReader>
#include <QUrl>

namespace tkl::portal
{

void take_screenshot(PortalClient &client, QObject *context,
                     std::function<void(const ScreenshotResult &)> done)
{
    const QVariantMap options{{QStringLiteral("interactive"), false}, {QStringLiteral("modal"), false}};
    client.request(QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"),
                   {QString() /* no parent window */}, options, client.timeouts().user_ms, context,
                   [done = std::move(done)](const Response &response) {
                       // The response is copied so that its outcome can still change: the portal
                       // may report success and the file may yet be unreadable.
                       ScreenshotResult result{response, {}};
                       if (!response.done()) {
                           done(result);
                           return;
                       }
                       const QUrl uri(response.results.value(QStringLiteral("uri")).toString());
                       // Only a local file: the picture is read, nothing else is done with the name.
                       const QString path = uri.isLocalFile() ? uri.toLocalFile() : QString();
                       QImageReader reader(path);
                       // An address that is not a local file leaves the path empty and ends here
                       // as failed, just like a missing or damaged picture, so a response that is
                       // done comes with an image that was read.
                       if (path.isEmpty() || !reader.read(&result.image)) {
                           result.response.outcome = Outcome::failed;
                           result.response.detail =
                               QStringLiteral("the portal's picture %1 cannot be read: %2")
                                   .arg(uri.toString(), reader.errorString());
                           qCWarning(portal_log).noquote() << result.response.detail;
                       }
                       done(result);
                   });
}

} // namespace tkl::portal

/*
 * Provides the back end for a system or session that can't record. It keeps one message and throws
 * it as a RecorderError from start, pause, resume and finish, so the reason reaches the caller at
 * the first start. The state queries answer as for an idle recorder.
 */
#include "recorder/recorder_backend.h"

#include "recorder/record_target.h"
#include "recorder/recorder.h"

namespace tkl
{
namespace
{

class UnavailableRecorderBackend final : public RecorderBackend
{
public:
    explicit UnavailableRecorderBackend(QString message) : _message(std::move(message)) {}

    QString name() const override { return QStringLiteral("unavailable"); }
    void start() override { throw RecorderError(_message); }
    void pause() override { throw RecorderError(_message); }
    void resume() override { throw RecorderError(_message); }
    void finish() override { throw RecorderError(_message); }
    bool paused() const override { return false; }
    bool in_progress() const override { return false; }
    bool capture_ended() const override { return false; }
    std::optional<double> last_stretch_seconds() const override { return std::nullopt; }
    QStringList kept_media() const override { return {}; }
    // Start throws before it makes a file, so there is nothing to remove after it.
    void remove_files(bool) override {}
    void describe(RecorderView &) const override {}

private:
    QString _message;
};

} // namespace

std::unique_ptr<RecorderBackend> make_unavailable_recorder_backend(const QString &message)
{
    return std::make_unique<UnavailableRecorderBackend>(message);
}

} // namespace tkl

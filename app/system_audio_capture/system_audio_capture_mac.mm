// tkl_system_audio on macOS: ScreenCaptureKit captures the system audio and
// AVAssetWriter encodes it. Only the primitive framework calls are here; the
// program's logic is in helper_program.cpp and system_audio_recorder.cpp.

#import <AVFoundation/AVFoundation.h>
#import <CoreMedia/CoreMedia.h>
#import <Foundation/Foundation.h>
#import <ScreenCaptureKit/ScreenCaptureKit.h>

#include "system_audio_capture/helper_program.h"

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

namespace sa = tkl::sysaudio;

namespace
{

std::string error_text(NSError *error)
{
    const char *text = error ? error.localizedDescription.UTF8String : nullptr;
    return text ? std::string(text) : std::string();
}

} // namespace

// The stream's output (audio sample buffers) and delegate (stop reports).
@interface SystemAudioStreamReceiver : NSObject <SCStreamOutput, SCStreamDelegate>
@property(nonatomic, readonly) dispatch_queue_t sampleQueue;
- (instancetype)initWithEvents:(sa::CaptureEvents *)events;
@end

@implementation SystemAudioStreamReceiver {
    sa::CaptureEvents *_events;
}

- (instancetype)initWithEvents:(sa::CaptureEvents *)events
{
    if ((self = [super init])) {
        _events = events;
        _sampleQueue = dispatch_queue_create("com.tarnwicklab.qk.system-audio", DISPATCH_QUEUE_SERIAL);
    }
    return self;
}

- (void)stream:(SCStream *)stream
    didOutputSampleBuffer:(CMSampleBufferRef)sampleBuffer
                   ofType:(SCStreamOutputType)type
{
    (void)stream;
    _events->on_sample_buffer(static_cast<int>(type), CMSampleBufferIsValid(sampleBuffer),
                              CMSampleBufferDataIsReady(sampleBuffer), sampleBuffer);
}

- (void)stream:(SCStream *)stream didStopWithError:(NSError *)error
{
    (void)stream;
    _events->on_stream_stopped(error_text(error));
}

@end

namespace
{

CMSampleBufferRef buffer(sa::SampleRef sample)
{
    return static_cast<CMSampleBufferRef>(const_cast<void *>(sample));
}

class MacCaptureFrameworks final : public sa::CaptureFrameworks
{
public:
    void set_events(sa::CaptureEvents &events) override
    {
        _receiver = [[SystemAudioStreamReceiver alloc] initWithEvents:&events];
    }

    std::optional<std::string> load_shareable_content() override
    {
        dispatch_semaphore_t done = dispatch_semaphore_create(0);
        __block SCShareableContent *content = nil;
        __block NSError *failure = nil;
        [SCShareableContent getShareableContentExcludingDesktopWindows:NO
                                                   onScreenWindowsOnly:NO
                                                     completionHandler:^(SCShareableContent *c, NSError *e) {
                                                       content = c;
                                                       failure = e;
                                                       dispatch_semaphore_signal(done);
                                                     }];
        dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
        if (failure)
            return error_text(failure);
        _content = content;
        return std::nullopt;
    }

    std::size_t display_count() override { return _content.displays.count; }

    void configure_stream(const sa::StreamSettings &s) override
    {
        _filter = [[SCContentFilter alloc] initWithDisplay:_content.displays.firstObject
                                     excludingApplications:@[]
                                          exceptingWindows:@[]];
        _configuration = [[SCStreamConfiguration alloc] init];
        [_configuration setCapturesAudio:s.captures_audio ? YES : NO];
        [_configuration setExcludesCurrentProcessAudio:s.excludes_current_process_audio ? YES : NO];
        [_configuration setSampleRate:s.sample_rate];
        [_configuration setChannelCount:s.channel_count];
        [_configuration setQueueDepth:s.queue_depth];
    }

    std::optional<std::string> create_writer(const std::string &path) override
    {
        NSError *error = nil;
        NSURL *url = [NSURL fileURLWithPath:[NSString stringWithUTF8String:path.c_str()]];
        _writer = [[AVAssetWriter alloc] initWithURL:url fileType:AVFileTypeAppleM4A error:&error];
        if (error || !_writer)
            return error_text(error);
        return std::nullopt;
    }

    void create_input(const sa::AudioSettings &a) override
    {
        NSDictionary *settings = @{
            AVFormatIDKey : @(a.format_id),
            AVSampleRateKey : @(a.sample_rate),
            AVNumberOfChannelsKey : @(a.channels),
            AVEncoderBitRateKey : @(a.bit_rate),
        };
        _input = [[AVAssetWriterInput alloc] initWithMediaType:AVMediaTypeAudio outputSettings:settings];
        [_input setExpectsMediaDataInRealTime:YES];
    }

    bool can_add_input() override { return [_writer canAddInput:_input]; }
    void add_input() override { [_writer addInput:_input]; }
    bool start_writing() override { return [_writer startWriting]; }

    std::optional<std::string> writer_error() override
    {
        if (_writer.error)
            return error_text(_writer.error);
        return std::nullopt;
    }

    void create_stream() override
    {
        _stream = [[SCStream alloc] initWithFilter:_filter configuration:_configuration delegate:_receiver];
    }

    std::optional<std::string> add_stream_output() override
    {
        NSError *error = nil;
        if (![_stream addStreamOutput:_receiver
                                 type:SCStreamOutputTypeAudio
                   sampleHandlerQueue:_receiver.sampleQueue
                                error:&error])
            return error_text(error);
        return std::nullopt;
    }

    std::optional<std::string> start_capture() override
    {
        dispatch_semaphore_t done = dispatch_semaphore_create(0);
        __block NSError *failure = nil;
        [_stream startCaptureWithCompletionHandler:^(NSError *e) {
          failure = e;
          dispatch_semaphore_signal(done);
        }];
        dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
        if (failure)
            return error_text(failure);
        return std::nullopt;
    }

    void stop_capture() override
    {
        dispatch_semaphore_t done = dispatch_semaphore_create(0);
        [_stream stopCaptureWithCompletionHandler:^(NSError *ignored) {
          (void)ignored;
          dispatch_semaphore_signal(done);
        }];
        dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
    }

    void cancel_writing() override { [_writer cancelWriting]; }

    void finish_writing() override
    {
        dispatch_semaphore_t done = dispatch_semaphore_create(0);
        [_writer finishWritingWithCompletionHandler:^{
          dispatch_semaphore_signal(done);
        }];
        dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
    }

    void run_on_sample_queue(const std::function<void()> &block) override
    {
        const std::function<void()> *run = &block;
        dispatch_sync(_receiver.sampleQueue, ^{
          (*run)();
        });
    }

    void start_session_at(sa::SampleRef sample) override
    {
        [_writer startSessionAtSourceTime:CMSampleBufferGetPresentationTimeStamp(buffer(sample))];
    }

    // ScreenCaptureKit stamps its samples on the host time clock.
    std::optional<double> presentation_seconds(sa::SampleRef sample) override
    {
        const CMTime time = CMSampleBufferGetPresentationTimeStamp(buffer(sample));
        if (!CMTIME_IS_NUMERIC(time))
            return std::nullopt;
        return CMTimeGetSeconds(time);
    }

    bool input_ready_for_more_data() override { return _input.isReadyForMoreMediaData; }
    void append(sa::SampleRef sample) override { [_input appendSampleBuffer:buffer(sample)]; }
    void mark_input_finished() override { [_input markAsFinished]; }

private:
    SystemAudioStreamReceiver *_receiver = nil;
    SCShareableContent *_content = nil;
    SCContentFilter *_filter = nil;
    SCStreamConfiguration *_configuration = nil;
    AVAssetWriter *_writer = nil;
    AVAssetWriterInput *_input = nil;
    SCStream *_stream = nil;
};

} // namespace

// The entry of TarnwickSystemAudioMain.
int main(int argc, char **argv)
{
    @autoreleasepool {
        sa::StopRequests stops;
        MacCaptureFrameworks frameworks;
        const std::vector<std::string> args(argv + 1, argv + argc);
        return sa::run_system_audio_helper(args, frameworks, {std::cin, std::cout, std::cerr},
                                           [&stops] { return stops.wait(STDIN_FILENO); });
    }
}

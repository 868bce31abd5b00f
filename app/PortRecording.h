#pragma once
// The session record of the process: one SessionRecorder (g_Recorder),
// started by the application object when the program starts and stopped
// after the main dialog has ended and the port is closed, and the port's
// observer that hands it what crosses the line.
//
// PortRecording is constructed and destroyed on the dialog thread; its calls
// come from the port's threads (PortObserver.h) and only append to the
// recorder, whose lock keeps them apart.

#include <cstdint>
#include <string>

#include "PortObserver.h"
#include "SessionRecorder.h"

// The process's recorder: started and stopped by CTerminalApp::InitInstance
// (dialog thread); any thread may append (SessionRecorder.h).
extern SessionRecorder g_Recorder;

class PortRecording final : public PortObserver {
public:
    explicit PortRecording(SessionRecorder& recorder) : m_recorder(recorder) {}

    void received(const unsigned char* bytes, std::size_t count, TimePoint arrival) override;
    void sent(const unsigned char* bytes, std::size_t count, TimePoint accepted) override;
    void opened(int port, const std::string& device, std::uint32_t rate) override;
    void openFailed(int port, const std::string& device, const std::string& text) override;
    void closed(int port) override;
    void lineSet(PortLine line, bool level) override;
    void breakSent(std::uint32_t ms) override;
    void breakFailed(const std::string& text) override;
    void dropped(PortDrop why, std::size_t count) override;
    void inputLost(std::uint64_t lostBytes, bool overran, bool queueFilled) override;
    void deviceGone(const std::string& device, const std::string& text) override;

    // The recorder's stamp of a moment of the steady clock: its monotonic
    // time, and the wall time that far before or after the recorder's now.
    RecordStamp stampOf(TimePoint moment) const;

private:
    SessionRecorder& m_recorder;
};

// The operator's text for a notice of the recorder.
std::string recordNoticeText(const RecordNotice& notice);

// What the command line asks of the record: false when it holds
// --no-record. The option is taken out of argv (so that the toolkit does
// not see it); the other arguments stay in their order.
bool takeRecordOption(int& argc, char** argv);

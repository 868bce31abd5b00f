// A script load into the command list, as Load does it: the reader over a
// file of short entries ("00"), its entries into a real combo box through
// the framework, one insertion each (as Load did) and gathered into one
// change (as Load does now). Prints the time and the memory the process
// grew by (its peak resident size, reset before each load) against the
// file's size. Runs on the offscreen platform unless told otherwise.

#include <QApplication>
#include <QComboBox>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

#include "ComboBox.h"
#include "ScriptFile.h"
#include "WndQt.h"

namespace {

// The peak resident size in KiB (VmHWM), or -1.
long peakKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long kib = -1;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

// Lets the peak start again from the present size.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct DirectSink : ScriptSink {
    explicit DirectSink(CComboBox& list) : list(list) {}
    void InsertEntry(int index, const CString& text) override { list.InsertString(index, text); }
    void SetPositionText(const CString&) override {}
    CComboBox& list;
};

struct GatheringSink : ScriptSink {
    explicit GatheringSink(CComboBox& list) : list(list) {}
    void InsertEntry(int, const CString& text) override { entries.push_back(text); }
    void SetPositionText(const CString&) override {}
    void flush() {
        list.InsertStrings(0, entries);
        entries.clear();
    }
    CComboBox& list;
    std::vector<CString> entries;
};

std::string shortEntries(size_t size) {
    std::string s = "Begin:\r\n";
    while (s.size() + 6 < size - 6)
        s += "\"00\"\r\n";
    s += "End:\r\n";
    return s;
}

void run(const char* how, bool gather, const std::filesystem::path& dir, size_t size) {
    const std::filesystem::path path = dir / "load.txt";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const std::string bytes = shortEntries(size);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    QComboBox combo;
    combo.setEditable(true);
    CComboBox list;
    list.Attach(WndOf(&combo));
    CScriptFile reader;
    DirectSink direct(list);
    GatheringSink gathering(list);
    reader.SetSink(gather ? static_cast<ScriptSink*>(&gathering) : &direct);
    resetPeak();
    const long before = peakKiB();
    const auto t0 = std::chrono::steady_clock::now();
    reader.Open(path.c_str());
    reader.Parse();
    reader.Close();
    if (gather)
        gathering.flush();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
    const long grew = peakKiB() - before;
    std::printf("%-22s %5.1f MiB file, %8d entries: %7.2f s, memory grew %7.1f MiB (%.1f x the file)\n", how,
                static_cast<double>(size) / (1 << 20), combo.count(), took.count(), grew / 1024.0,
                grew * 1024.0 / static_cast<double>(size));
    std::filesystem::remove(path);
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vl-bench-load-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = pattern;
    // One insertion each grows with the list; beyond 1 MiB it takes minutes.
    for (const size_t size : {size_t{256} << 10, size_t{1} << 20})
        run("one insertion each", false, dir, size);
    // Up to the bound, and beyond it to show what the bound keeps away.
    for (const size_t size : {size_t{256} << 10, size_t{1} << 20, size_t{4} << 20, size_t{16} << 20})
        run("gathered, one change", true, dir, size);
    std::printf("Load refuses scripts beyond %llu MiB.\n",
                static_cast<unsigned long long>(kMaxScriptSize >> 20));
    std::filesystem::remove_all(dir);
    return 0;
}

// The system's debug output as a viewer reads it (the DBWIN buffer and its
// two events, no debugger attached), for the tests of what the driver tells.
#ifndef DEBUG_OUTPUT_H
#define DEBUG_OUTPUT_H

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Collects every line written with OutputDebugString while it lives.
class DebugOutput {
public:
    DebugOutput()
    {
        mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "DBWIN_BUFFER");
        view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 4096) : nullptr;
        buffer_ready = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_BUFFER_READY");
        data_ready = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_DATA_READY");
        EXPECT_TRUE(view && buffer_ready && data_ready) << "cannot set up the debug-output buffer";
        reader = std::thread([this] {
            while (!stop) {
                SetEvent(buffer_ready);
                if (WaitForSingleObject(data_ready, 50) != WAIT_OBJECT_0)
                    continue;
                const char *text = static_cast<const char *>(view) + sizeof(DWORD);
                std::lock_guard<std::mutex> hold(lock);
                lines.push_back(std::string(text, strnlen(text, 4096 - sizeof(DWORD))));
            }
        });
    }
    ~DebugOutput()
    {
        stop = true;
        reader.join();
        if (view)
            UnmapViewOfFile(view);
        for (HANDLE h : {mapping, buffer_ready, data_ready})
            if (h)
                CloseHandle(h);
    }
    // The lines so far, and forgets them.  Waits a little first: a line
    // goes through the buffer one at a time.
    std::vector<std::string> take()
    {
        Sleep(200);
        std::lock_guard<std::mutex> hold(lock);
        std::vector<std::string> taken;
        taken.swap(lines);
        return taken;
    }

private:
    HANDLE mapping = nullptr, buffer_ready = nullptr, data_ready = nullptr;
    void *view = nullptr;
    std::thread reader;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<std::string> lines;
};

// The lines, each in brackets, for a failure's message.
inline std::string all(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += "[" + line + "]";
    return text;
}

// How many lines hold `words`.
inline int count_of(const std::vector<std::string> &lines, const std::string &words)
{
    int count = 0;
    for (const std::string &line : lines)
        count += line.find(words) != std::string::npos;
    return count;
}

#endif

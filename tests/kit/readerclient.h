/* A stand-in for the reader window, for the tests of the windows that talk to it (the area
 * list, the message list, the editor): a frame and client on a window thread of its own,
 * whose client has the reader's window words (QWP_READERAREA, QWP_READERMSG,
 * QWP_READERTEXT) and records what the other windows tell it: every WM_COMMAND and every
 * program message (WM_USER and above), with its window pointers as they were when the
 * message came. While it lives it is the program's reader: hwndMain and hwndMainFrame name
 * it; afterwards they are null again.
 *
 *     testkit::ReaderClient reader;
 *     ASSERT_TRUE(reader.ok());
 *     ... the message list enters a message ...
 *     ASSERT_TRUE(reader.WaitForCount(IDM_MESSAGE, 1));
 *     auto told = reader.Last(IDM_MESSAGE);
 *     EXPECT_EQ(told->msgNum, 5u);          // the record in QWP_READERMSG at that moment
 *     EXPECT_EQ(LONGFROMMP(told->mp2), 5);  // what the command carried
 */
#ifndef TESTS_KIT_READERCLIENT_H
#define TESTS_KIT_READERCLIENT_H

#include "pm/os2.h"
#include "tests/kit/testkit.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace testkit {

class ReaderClient {
public:
    /* One message the client received. */
    struct Told {
        ULONG msg = 0;          /* WM_COMMAND or the program message                     */
        USHORT id = 0;          /* the command (SHORT1FROMMP(mp1)); 0 for other messages */
        MPARAM mp1 = nullptr;
        MPARAM mp2 = nullptr;
        PVOID area = nullptr;   /* the window pointers when it came                      */
        PVOID message = nullptr;
        PVOID text = nullptr;
        /* The message record in QWP_READERMSG read as the reader reads it (under the record
         * mutex, after CheckPtr): its record number and MSGID serial; 0 when there was no
         * valid record. */
        ULONG msgNum = 0;
        ULONG msgSerial = 0;
    };

    /* Starts the thread and creates the windows; shown makes the frame visible (it is not
     * activated). ok() is false when any of it failed. */
    explicit ReaderClient(bool shown = false);
    ~ReaderClient();
    ReaderClient(const ReaderClient &) = delete;
    ReaderClient &operator=(const ReaderClient &) = delete;

    bool ok() const;
    HWND frame() const;
    HWND client() const;
    WindowThread &thread();

    /* Everything received since construction or Clear, oldest first. */
    std::vector<Told> Received() const;
    /* The commands with this id. */
    std::vector<Told> Commands(USHORT id) const;
    size_t Count(USHORT id) const;
    std::optional<Told> Last(USHORT id) const;
    /* Waits, serving the caller's sends, until at least n commands id have come. */
    bool WaitForCount(USHORT id, size_t n, std::chrono::milliseconds timeout = 10s);
    /* Waits until a program message msg (WM_USER and above) has come. */
    bool WaitForMessage(ULONG msg, std::chrono::milliseconds timeout = 10s);
    void Clear();

    /* The client's window pointers now. */
    PVOID Ptr(LONG index) const;
    bool SetPtr(LONG index, PVOID p);

    /* Runs on the reader's thread for each message it records, after recording it (a
     * benchmark's clock, a test's own reply). Null removes it. */
    void OnReceive(std::function<void(const Told &)> hook);

    struct State;

private:
    std::shared_ptr<State> state_;
    std::unique_ptr<WindowThread> thread_;
    HWND frame_ = NULLHANDLE;
    HWND client_ = NULLHANDLE;
};

} // namespace testkit

#endif

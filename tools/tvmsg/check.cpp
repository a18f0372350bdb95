#include "tools/tvmsg/check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pm/os2.h"
#include "msgbase/crc.h"
#include "msgbase/msgbase.h"
#include "msgbase/readwrite.h"
#include "tools/tvmsg/stored.h"

namespace tvmsg {

namespace {

/* Bytes read at a time from a whole file, and of a text's top for its kludge lines (the
 * message base looks no further for them). */
const ULONG kChunk = 1u << 20;
const ULONG kTopBytes = MSG_CCHREPLYSCAN - 1;

/* A whole file. FALSE with fault set when it exists but cannot be read; a missing file is
 * empty and *exists tells. */
bool ReadWhole(const std::string &file, std::string &bytes, bool &exists, FileFault &fault)
{
    bytes.clear();
    ReadFile f(file);
    exists = f.rc() != ERROR_FILE_NOT_FOUND;
    if (!exists)
        return true;
    ULONG size = 0;
    APIRET rc = f.rc() != NO_ERROR ? f.rc() : f.Size(size);
    if (rc != NO_ERROR) {
        f.Fault(rc, fault);
        return false;
    }
    bytes.resize(size);
    ULONG pos = 0;
    while (pos < size) {
        ULONG got = 0;
        ULONG want = std::min(kChunk, size - pos);
        if ((rc = f.ReadAt(pos, bytes.data() + pos, want, got)) != NO_ERROR) {
            f.Fault(rc, fault);
            return false;
        }
        if (got == 0)
            break;      /* the file shrank meanwhile: what was there is checked */
        pos += got;
    }
    bytes.resize(pos);
    return true;
}

std::string Hex(ULONG v)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "%lx", static_cast<unsigned long>(v));
    return sz;
}

/* The msgidcrc the message base gives a serial: the CRC of its lower-case hex digits. */
LONG SerialCrc(LONG serial)
{
    std::string hex = Hex(static_cast<ULONG>(serial));
    return crc32str(hex.data(), TRUE);
}

std::string Range(ULONG first, ULONG last)
{
    return first == last ? "record " + std::to_string(first)
                         : "records " + std::to_string(first) + " to " + std::to_string(last);
}

/* The index record against the one the message base writes for this header: the name
 * checksums from the fields, the CRCs from the serials. */
void CheckIndex(ULONG n, const XMSG &hdr, const XIDX &idx, std::vector<Finding> &problems)
{
    XMSG h = hdr;
    XIDX want = idx;
    MakeXIDX(&h, &want);
    auto differs = [&](const char *what, ULONG stored, ULONG wanted) {
        problems.push_back({n, std::string("index record: the ") + what + " checksum is " +
                                   Hex(stored) + ", the header gives " + Hex(wanted)});
    };
    if (idx.to != want.to) differs("recipient", idx.to, want.to);
    if (idx.from != want.from) differs("sender", idx.from, want.from);
    if (idx.subj != want.subj) differs("subject", idx.subj, want.subj);
    if (idx.msgidcrc != want.msgidcrc)
        problems.push_back({n, "index record: the MSGID checksum " +
                                   Hex(static_cast<ULONG>(idx.msgidcrc)) + " is not that of serial " +
                                   Hex(static_cast<ULONG>(idx.msgidserialno))});
    const LONG replySerial = idx.replyserialno;
    const LONG replyCrc = idx.replycrc;
    /* A message that answers none keeps both 0; one rebuilt from a REPLY kludge with
     * serial 0 has the checksum of "0". */
    const bool replyOk = replyCrc == SerialCrc(replySerial) || (replySerial == 0 && replyCrc == 0);
    if (!replyOk)
        problems.push_back({n, "index record: the REPLY checksum " + Hex(static_cast<ULONG>(replyCrc)) +
                                   " is not that of serial " + Hex(static_cast<ULONG>(replySerial))});
}

/* The serials of the MSGID and REPLY kludges at the top of the text against the index. */
void CheckSerials(ULONG n, const std::string &top, const XIDX &idx, std::vector<Finding> &problems)
{
    LONG serial = 0;
    const LONG own = idx.msgidserialno, answered = idx.replyserialno;
    if (KludgeSerial(top.c_str(), "\x01MSGID: ", &serial) && serial != own)
        problems.push_back({n, "index record: MSGID serial " + Hex(static_cast<ULONG>(own)) +
                                   ", the text's MSGID has " + Hex(static_cast<ULONG>(serial))});
    if (KludgeSerial(top.c_str(), "\x01REPLY: ", &serial) && serial != answered)
        problems.push_back({n, "index record: REPLY serial " + Hex(static_cast<ULONG>(answered)) +
                                   ", the text's REPLY has " + Hex(static_cast<ULONG>(serial))});
}

struct Region {
    ULONG start, end, record;
};

} // namespace

AreaCheck CheckArea(const std::string &stem)
{
    AreaCheck ac;
    FileFault fault;
    std::string index, data;
    bool haveIndex = false, haveData = false;
    auto failed = [&]() {
        ac.readable = false;
        ac.rc = fault.rc;
        ac.failedFile = fault.file;
        return ac;
    };
    /* Index before headers, headers before the text: see check.h. */
    if (!ReadWhole(stem + MSG_EXT_INDEX, index, haveIndex, fault)
        || !ReadWhole(stem + MSG_EXT_DATA, data, haveData, fault))
        return failed();
    ReadFile text(stem + MSG_EXT_TEXT);
    const bool haveText = text.rc() != ERROR_FILE_NOT_FOUND;
    if (haveText) {
        APIRET rc = text.rc() != NO_ERROR ? text.rc() : text.Size(ac.textSize);
        if (rc != NO_ERROR) {
            text.Fault(rc, fault);
            return failed();
        }
    }

    const ULONG nIndex = static_cast<ULONG>(index.size() / XIDX_SIZE);
    ac.headers = static_cast<ULONG>(data.size() / XMSG_SIZE);
    ac.indexed = std::min(ac.headers, nIndex);
    if (data.size() % XMSG_SIZE)
        ac.notes.push_back({0, "a torn header record of " + std::to_string(data.size() % XMSG_SIZE) +
                                   " bytes behind the last whole one (the next writer overwrites it)"});
    if (index.size() % XIDX_SIZE)
        ac.notes.push_back({0, "a torn index record of " + std::to_string(index.size() % XIDX_SIZE) +
                                   " bytes behind the last whole one (the next writer rebuilds it)"});
    if (ac.headers > nIndex)
        ac.notes.push_back({0, std::to_string(ac.headers - nIndex) +
                                   " header(s) without index record (" + Range(nIndex + 1, ac.headers) +
                                   "): not messages yet; a writer is at work or died, and the "
                                   "next writer repairs them"});
    if (nIndex > ac.headers)
        ac.problems.push_back({0, std::to_string(nIndex - ac.headers) +
                                      " index record(s) without a header (" +
                                      Range(ac.headers + 1, nIndex) + ")"});

    std::vector<Region> regions;
    ULONG textless = 0;
    for (ULONG n = 1; n <= ac.headers; ++n) {
        XMSG hdr;
        std::memcpy(&hdr, data.data() + (n - 1) * XMSG_SIZE, XMSG_SIZE);
        const bool isMessage = n <= ac.indexed;
        XIDX idx{};
        if (isMessage) {
            std::memcpy(&idx, index.data() + (n - 1) * XIDX_SIZE, XIDX_SIZE);
            CheckIndex(n, hdr, idx, ac.problems);
            const USHORT xflags = hdr.xflags;
            if (xflags & XF_DELETED)
                ac.deleted++;
        }
        const ULONG length = hdr.length;
        const LONG start = hdr.start;
        if (length == 0)
            continue;
        if (!haveText) {
            textless++;
            continue;
        }
        const ULONG ustart = static_cast<ULONG>(start);
        if (start < 0 || ustart > ac.textSize || length > ac.textSize - ustart) {
            /* A header without index record may be one whose writer is still putting its
             * text down: only a message's text must be there. */
            std::vector<Finding> &to = isMessage ? ac.problems : ac.notes;
            to.push_back({n, "the text lies outside the text file (start " + std::to_string(start) +
                                 ", length " + std::to_string(length) + ", the file has " +
                                 std::to_string(ac.textSize) + " bytes)"});
            continue;
        }
        regions.push_back({ustart, ustart + length, n});
        if (isMessage) {
            std::string top(std::min(length, kTopBytes), '\0');
            ULONG got = 0;
            if (APIRET rc = text.ReadAt(ustart, top.data(), static_cast<ULONG>(top.size()), got)) {
                text.Fault(rc, fault);
                return failed();
            }
            top.resize(got);
            CheckSerials(n, top, idx, ac.problems);
        }
    }
    if (textless)
        ac.problems.push_back({0, std::to_string(textless) +
                                      " header(s) name a text, but the area has no text file"});

    /* Every text is a region of its own: two headers on the same bytes means one of the
     * messages was written over. */
    std::sort(regions.begin(), regions.end(),
              [](const Region &a, const Region &b) { return a.start < b.start || (a.start == b.start && a.record < b.record); });
    Region reach{0, 0, 0};
    for (const Region &r : regions) {
        if (reach.record != 0 && r.start < reach.end)
            ac.problems.push_back({r.record, "the text (bytes " + std::to_string(r.start) + " to " +
                                                 std::to_string(r.end - 1) + ") overlaps that of record " +
                                                 std::to_string(reach.record)});
        if (r.end > reach.end) {
            ac.textUsed += r.end - std::max(r.start, reach.end);
            reach = r;
        }
    }

    std::string lmr;
    bool haveLmr = false;
    if (!ReadWhole(stem + MSG_EXT_LMR, lmr, haveLmr, fault))
        return failed();
    /* The message base reads the pointer from bytes 4 to 7 and takes 0 when they are not
     * there, and never goes beyond the last message. */
    if (haveLmr && lmr.size() < LMR_SIZE) {
        ac.notes.push_back({0, "the last-read file has " + std::to_string(lmr.size()) + " bytes, not " +
                                   std::to_string(LMR_SIZE) + " (read as pointer 0)"});
    } else if (haveLmr) {
        ULONG last = 0;
        std::memcpy(&last, lmr.data() + LMR_OFFSET, sizeof last);
        if (last > ac.indexed)
            ac.notes.push_back({0, "the last-read pointer " + std::to_string(last) + " is beyond the " +
                                       std::to_string(ac.indexed) + " messages (read as the last)"});
    }
    return ac;
}

} // namespace tvmsg

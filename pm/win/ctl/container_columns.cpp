/* The widths of the details view's columns. A column whose cxWidth is 0 is as wide as its
 * widest content: its title (when titles are shown) and every cell of the records in the
 * view, text measured in the face's fonts, icons as wide as the face draws them, each with
 * the room the face's style gives it. The lists rely on it: they put the split bar where the
 * left window's rows end, so a column cut to a default width cuts every name and subject.
 *
 * A list of 100,000 messages must not be measured again on every query or snapshot: the
 * widest cell of each column is kept and grows as records are inserted or change; only what
 * may make a column narrower (records removed or filtered, all of them changed, other columns
 * or fonts) has it measured again from every record in the view, once, when next asked. */
#include "pm/win/ctl/container_model.h"

#include <algorithm>
#include <atomic>

namespace pm::cnr {

namespace {

constexpr ULONG kKinds = CFA_STRING | CFA_ULONG | CFA_DATE | CFA_TIME | CFA_BITMAPORICON;

/* Until the face has measured its fonts: an average character and the usual margins. */
const TextMeasure &FallbackMeasure()
{
    static const TextMeasure m = [] {
        TextMeasure t;
        for (int i = 0; i < 256; ++i)
            t.cell64[i] = t.title64[i] = i < 0x20 ? 0 : 6 * 64;
        t.cellRoom = 6;
        t.titleRoom = 12;
        t.iconCell = 22;
        t.iconTitle = 20;
        return t;
    }();
    return m;
}

LONG Pixels(std::uint64_t sum64)
{
    return static_cast<LONG>((sum64 + 63) / 64);
}

LONG TextWidth(const std::uint32_t *advance64, const char *s)
{
    std::uint64_t sum = 0;
    for (auto *p = reinterpret_cast<const unsigned char *>(s); *p != 0; ++p)
        sum += advance64[*p];
    return Pixels(sum);
}

LONG TextWidth(const std::uint32_t *advance64, const char *s, std::size_t n)
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += advance64[static_cast<unsigned char>(s[i])];
    return Pixels(sum);
}

bool Measured(const FIELDINFO &f)
{
    return f.cxWidth == 0 && (f.flData & CFA_INVISIBLE) == 0 && (f.flData & kKinds) != 0;
}

bool Filtered(const MINIRECORDCORE *r)
{
    return (std::atomic_ref<ULONG>(const_cast<ULONG &>(r->flRecordAttr))
                .load(std::memory_order_relaxed) &
            CRA_FILTERED) != 0;
}

/* The width a cell takes, room included. */
LONG CellWidth(const FIELDINFO &f, const MINIRECORDCORE *r, const TextMeasure &m)
{
    const ULONG kind = f.flData & kKinds;
    if (kind == CFA_STRING) {
        /* Read as a pointer-sized field: the same test against the record's end that every
         * read of a column makes, without copying the text. */
        static_assert(sizeof(HPOINTER) == sizeof(PSZ));
        FIELDINFO asPointer = f;
        asPointer.flData = (f.flData & ~kKinds) | CFA_BITMAPORICON;
        const FieldValue v = ReadField(asPointer, r);
        const auto *s = reinterpret_cast<const char *>(v.icon);
        return (s != nullptr ? TextWidth(m.cell64, s) : 0) + m.cellRoom;
    }
    const FieldValue v = ReadField(f, r);
    if (v.kind == CFA_BITMAPORICON)
        return v.icon != NULLHANDLE ? m.iconCell : m.cellRoom;
    char buf[32];
    const std::size_t n = FormatCell(v, buf);
    return TextWidth(m.cell64, buf, n) + m.cellRoom;
}

} // namespace

/* Without the C library's formatting: a long list is measured cell by cell. */
std::size_t FormatCell(const FieldValue &v, char *buf)
{
    std::size_t n = 0;
    auto put = [&](unsigned long value, int minDigits) {
        char digits[20];
        int k = 0;
        do {
            digits[k++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (k < minDigits)
            digits[k++] = '0';
        while (k > 0)
            buf[n++] = digits[--k];
    };
    switch (v.kind) {
    case CFA_ULONG: put(v.number, 1); break;
    case CFA_DATE:
        /* Two-digit years stay as written: no century is made up. */
        put(v.date.day, 2);
        buf[n++] = '.';
        put(v.date.month, 2);
        buf[n++] = '.';
        put(v.date.year, v.date.year < 100 ? 2 : 4);
        break;
    case CFA_TIME:
        put(v.time.hours, 2);
        buf[n++] = ':';
        put(v.time.minutes, 2);
        buf[n++] = ':';
        put(v.time.seconds, 2);
        break;
    default: break;
    }
    buf[n] = 0;
    return n;
}

const TextMeasure &Model::Measure() const
{
    return measure_ ? *measure_ : FallbackMeasure();
}

bool Model::SetTextMeasure(std::shared_ptr<const TextMeasure> measure)
{
    ChangeHook hook;
    std::uint64_t generation = 0;
    {
        std::unique_lock lk(mu_, std::try_to_lock);
        if (!lk.owns_lock())
            return false;
        if (Dead())
            return true;
        measure_ = std::move(measure);
        widthsDirty_ = true;
        generation = ++generation_;
        hook = hook_;
    }
    if (hook)
        hook(hwnd_, generation, kColumnsChanged);
    return true;
}

void Model::GrowWidths(const MINIRECORDCORE *r) const
{
    const TextMeasure &m = Measure();
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const FIELDINFO &f = columns_[i].info;
        if (Measured(f))
            cellWidths_[i] = std::max(cellWidths_[i], CellWidth(f, r, m));
    }
}

/* Brings the kept widths up to date: from every record in the view when they may have
 * shrunk, or when the fonts they were measured with changed. */
void Model::UpdateWidths() const
{
    const TextMeasure &m = Measure();
    if (!widthsDirty_ && measuredWith_ == &m && cellWidths_.size() == columns_.size())
        return;
    measuredWith_ = &m;
    cellWidths_.assign(columns_.size(), 0);
    widthsDirty_ = false;
    if (std::none_of(columns_.begin(), columns_.end(),
                     [](const Column &c) { return Measured(c.info); }))
        return;
    for (PMINIRECORDCORE r : InOrder())
        if (!Filtered(r))
            GrowWidths(r);
}

void Model::MeasureInserted(const std::vector<PMINIRECORDCORE> &records)
{
    /* Measured now only while the kept widths are good; otherwise all are measured when
     * next asked. */
    if (widthsDirty_ || cellWidths_.size() != columns_.size() || measuredWith_ != &Measure())
        return;
    if (std::none_of(columns_.begin(), columns_.end(),
                     [](const Column &c) { return Measured(c.info); }))
        return;
    for (PMINIRECORDCORE r : records)
        if (!Filtered(r))
            GrowWidths(r);
}

void Model::MeasureInvalidated(PMINIRECORDCORE *array, USHORT count)
{
    /* All records changed: any column may be narrower now. Single records are measured
     * again (a column grows with them; it keeps its width when they got shorter). */
    if (count == 0 || array == nullptr) {
        widthsDirty_ = true;
        return;
    }
    MeasureInserted(std::vector<PMINIRECORDCORE>(array, array + count));
}

LONG Model::ColumnWidth(const FIELDINFO *f) const
{
    const auto it = std::find(fields_.begin(), fields_.end(), f);
    if (it == fields_.end())
        return 0;
    const std::size_t i = static_cast<std::size_t>(it - fields_.begin());
    const Column &c = columns_[i];
    if (c.info.cxWidth != 0)
        return static_cast<LONG>(c.info.cxWidth);
    UpdateWidths();
    const TextMeasure &m = Measure();
    LONG w = std::max(cellWidths_[i], m.cellRoom);
    if ((info_.flWindowAttr & CA_DETAILSVIEWTITLES) != 0) {
        const LONG title = (c.info.flTitle & CFA_BITMAPORICON) != 0
                               ? (c.info.pTitleData != nullptr ? m.iconTitle : 0)
                               : TextWidth(m.title64, c.title.c_str()) + m.titleRoom;
        w = std::max(w, title);
    }
    return w;
}

void Model::PutWidths(std::vector<Column> &columns) const
{
    for (std::size_t i = 0; i < columns.size() && i < fields_.size(); ++i)
        columns[i].width = ColumnWidth(fields_[i]);
}

} // namespace pm::cnr

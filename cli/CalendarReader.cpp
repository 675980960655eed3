#include "cli/CalendarReader.h"

#include "cli/Mapping.h"

#include <cstring>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Bytes read from the text in one go.
constexpr std::size_t kReadBlock = 64 * 1024;

// The first bytes of a line that are kept to tell what it is: enough for
// "BEGIN:VJOURNAL" with parameters; a longer line is no line the split needs.
constexpr std::size_t kHeadMost = 64;

// Time zones kept of one VCALENDAR: a calendar needs a few, a hostile text
// could bring millions.
constexpr std::size_t kTimeZonesMost = 256;

bool IsEntry(icalcomponent* c)
{
    const icalcomponent_kind k = icalcomponent_isa(c);
    return k == ICAL_VEVENT_COMPONENT || k == ICAL_VTODO_COMPONENT || k == ICAL_VJOURNAL_COMPONENT;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Splits the text into logical lines and follows the nesting of BEGIN and
// END as libical's parser does (an END closes the innermost component,
// whatever it names).
class TSplitter {
public:
    explicit TSplitter(const TCalendarSink& sink) : sink_(sink) { NewFrame(); }

    void Feed(const char* p, std::size_t n)
    {
        const char* const end = p + n;
        while (p < end) {
            if (bLineStart_) {
                bLineStart_ = false;
                ++lLine_;
                if (*p == ' ' || *p == '\t') {
                    // a folded line goes on: the blank is no part of it
                    Raw(p, 1);
                    ++p;
                    continue;
                }
                EndLogicalLine();
                bPending_ = true;
                lLogicalLine_ = lLine_;
            }
            const char* nl =
                static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            const char* stop = nl ? nl + 1 : end;
            Raw(p, static_cast<std::size_t>(stop - p));
            Head(p, static_cast<std::size_t>((nl ? nl : end) - p));
            if (nl) {
                if (!bHeadLong_ && !head_.empty() && head_.back() == '\r')
                    head_.pop_back();
                bLineStart_ = true;
            }
            p = stop;
        }
    }

    void Finish()
    {
        EndLogicalLine();
        if (capture_ == TCapture::None)
            return;
        // An entry cut off by the end of the text is read as far as it goes.
        for (; lCaptureDepth_ > 0 && !bTooLong_; --lCaptureDepth_)
            Raw(sEnd_.data(), sEnd_.size());
        EndCapture();
    }

    bool SawCalendar() const { return bCalendar_; }

private:
    enum class TCapture { None, Entry, TimeZone };

    // Every byte of the text goes here; the entry being read keeps them.
    void Raw(const char* p, std::size_t n)
    {
        if (capture_ == TCapture::None || bTooLong_)
            return;
        if (text_.size() + n > kCalendarEntryMost) {
            bTooLong_ = true;
            std::string().swap(text_);
            return;
        }
        text_.append(p, n);
    }

    // The start of the logical line, unfolded, without its line end.
    void Head(const char* p, std::size_t n)
    {
        if (bHeadLong_)
            return;
        if (head_.size() + n > kHeadMost) {
            bHeadLong_ = true;
            n = kHeadMost - head_.size();
        }
        head_.append(p, n);
    }

    void EndLogicalLine()
    {
        if (!bPending_)
            return;
        bPending_ = false;
        const std::string_view line(head_);
        const std::size_t colon = line.find(':');
        const std::string_view name = line.substr(0, std::min(colon, line.find(';')));
        const bool bBegin = SameName(name, "BEGIN"), bEnd = SameName(name, "END");
        // A value cut off at kHeadMost names no component the split looks for.
        const std::string_view value =
            colon == std::string_view::npos || bHeadLong_ ? std::string_view() : line.substr(colon + 1);
        head_.clear();
        bHeadLong_ = false;
        if (!bBegin && !bEnd)
            return;
        if (capture_ != TCapture::None) {
            if (bBegin)
                ++lCaptureDepth_;
            else if (--lCaptureDepth_ == 0)
                EndCapture();
            return;
        }
        if (bEnd) {
            if (lDepth_ > 0)
                --lDepth_;
            if (lDepth_ <= lOther_)
                lOther_ = kNone;
            if (lDepth_ == 0)
                NewFrame();  // the next calendar brings its own time zones
            return;
        }
        if (lOther_ == kNone) {
            const bool bEntry =
                SameName(value, "VEVENT") || SameName(value, "VTODO") || SameName(value, "VJOURNAL");
            if (bEntry || SameName(value, "VTIMEZONE")) {
                capture_ = bEntry ? TCapture::Entry : TCapture::TimeZone;
                lCaptureDepth_ = 1;
                lCaptureLine_ = lLogicalLine_;
                bTooLong_ = false;
                text_.assign("BEGIN:").append(value).append("\r\n");
                sEnd_.assign("END:").append(value).append("\r\n");
                if (bEntry)
                    bCalendar_ = true;
                return;
            }
            if (SameName(value, "VCALENDAR")) {
                bCalendar_ = true;
                ++lDepth_;
                return;
            }
            lOther_ = lDepth_;  // what lies within is none of the calendar's entries
        }
        ++lDepth_;
    }

    void EndCapture()
    {
        const TCapture kind = capture_;
        capture_ = TCapture::None;
        if (bTooLong_) {
            bTooLong_ = false;
            if (kind == TCapture::Entry && sink_.tooLong)
                sink_.tooLong(lCaptureLine_);
            return;
        }
        TComponentPtr root(ParseCalendar(text_));
        // An entry's text is kept for the next one only up to a usual size.
        if (text_.capacity() > 64 * 1024)
            std::string().swap(text_);
        else
            text_.clear();
        if (!root)
            return;
        if (kind == TCapture::TimeZone) {
            if (icalcomponent_isa(root.get()) == ICAL_VTIMEZONE_COMPONENT && iTimeZones_ < kTimeZonesMost) {
                icalcomponent_add_component(frame_.get(), root.release());
                ++iTimeZones_;
            }
            return;
        }
        if (IsEntry(root.get())) {
            Hand(root.get());
            return;
        }
        // Several components from one text: libical put them under a root of its own.
        std::vector<icalcomponent*> entries;
        for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_ANY_COMPONENT); c;
             c = icalcomponent_get_next_component(root.get(), ICAL_ANY_COMPONENT))
            if (IsEntry(c))
                entries.push_back(c);
        for (icalcomponent* c : entries) {
            icalcomponent_remove_component(root.get(), c);
            const TComponentPtr own(c);
            Hand(c);
        }
    }

    // The entry in the calendar of its time zones while the sink reads it.
    void Hand(icalcomponent* c)
    {
        icalcomponent_add_component(frame_.get(), c);
        struct TTakeBack {
            icalcomponent* frame;
            icalcomponent* c;
            ~TTakeBack() { icalcomponent_remove_component(frame, c); }
        } const takeBack{frame_.get(), c};
        if (sink_.entry)
            sink_.entry(c);
    }

    void NewFrame()
    {
        if (iTimeZones_ == 0 && frame_)
            return;
        frame_.reset(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
        iTimeZones_ = 0;
    }

    static constexpr long kNone = -1;

    const TCalendarSink& sink_;
    TComponentPtr frame_;
    std::size_t iTimeZones_ = 0;
    std::string head_;
    bool bHeadLong_ = false;
    bool bLineStart_ = true;
    bool bPending_ = false;  // a logical line has begun and is not yet told
    long lLine_ = 0;         // the lines begun so far
    long lLogicalLine_ = 0;  // where the line being read began
    long lDepth_ = 0;        // the components open outside an entry
    long lOther_ = kNone;    // the depth at which the first one that is no VCALENDAR began
    TCapture capture_ = TCapture::None;
    long lCaptureDepth_ = 0;
    long lCaptureLine_ = 0;
    bool bTooLong_ = false;
    std::string text_;  // the entry being read
    std::string sEnd_;  // the line that ends it
    bool bCalendar_ = false;
};

}  // namespace

TCalendarReading ReadCalendar(std::istream& in, const TCalendarSink& sink)
{
    TCalendarReading r;
    TSplitter split(sink);
    std::vector<char> block(kReadBlock);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::streamsize got = in.gcount();
        if (got > 0)
            split.Feed(block.data(), static_cast<std::size_t>(got));
    }
    r.bReadError = in.bad();
    split.Finish();
    r.bCalendar = split.SawCalendar();
    return r;
}

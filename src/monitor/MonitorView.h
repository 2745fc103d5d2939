#pragma once

#include "traffic/TrafficMonitor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <memory>

/** The Monitor window's content: the counters per link at the top, the buttons Pause, Clear,
    Copy and Save…, the filters (by link, "Hide keep-alives", on at first, and a text that the
    lines shown contain, in any case), and the list of the last 10 000 lines, newest at the
    bottom (followed while the view is scrolled to the end, also when it is resized).

    It reads the monitor's ring only while reading is on (the window shown) and not paused,
    when the monitor wakes it, so it repaints at most 30 times a second and only while lines
    arrive. Lines that the ring overwrote before they were read, or that the list let go of
    beyond its 10 000, are counted in the counters' last line. Message thread. */
class MonitorView : public juce::Component,
                    private juce::ListBoxModel,
                    private TrafficMonitor::Listener
{
public:
    /** The monitor must outlive this. */
    explicit MonitorView(TrafficMonitor& monitor);
    ~MonitorView() override;

    /** On: the view reads what has been recorded since it last read, then follows the
        traffic. Off: it stops listening (the window hidden). */
    void setReading(bool shouldRead);

    /** Paused: the list and the counters stand still; the ring goes on recording, and
        resuming reads on from where the pause began. */
    void setPaused(bool shouldPause);
    /** Empties the list and starts the counters again from zero. */
    void clear();
    /** Shows only the lines of one link; nothing (-1) shows all. */
    void setLinkFilter(int linkIndex);
    /** Hides the keep-alive traffic (TrafficText::isKeepAlive), or shows it again. */
    void setHidingKeepAlives(bool shouldHide);
    /** Shows only the lines that contain text, ignoring case; empty shows all. */
    void setTextFilter(const juce::String& text);

    /** The lines shown (filters applied), headed by the column heads, one per text line, each
        with every byte of its message that the ring still holds (what Copy and Save… give). */
    juce::String shownText() const;
    /** Writes shownText() to file; false when it cannot be written. */
    bool saveTo(const juce::File& file) const;

    /** The counters as the top of the view shows them. */
    juce::String countersText() const;

    void paint(juce::Graphics& g) override;
    void resized() override;

    static constexpr int defaultWidth = 1000;
    static constexpr int defaultHeight = 520;
    static constexpr std::size_t maxLines = TrafficRing::capacity;

private:
    void trafficArrived(TrafficLinkMask links) override;
    /** Reads the ring up to its end, then shows what changed. */
    void readNew();
    bool passesFilters(const TrafficRecord& record) const;
    /** Applies the filters anew to every line, then shows the end. */
    void refilter();
    const TrafficRecord& shownRecord(std::size_t row) const;
    /** Whether the list shows its last row (or has too few to scroll). */
    bool isAtEnd() const;
    void showCounters();
    /** Lines of text in the list's font, each at the left of a row rowHeight high. */
    void drawLines(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area) const;

    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height,
                          bool selected) override;
    void listBoxItemClicked(int, const juce::MouseEvent&) override {}

    void copyToClipboard() const;
    void chooseFileAndSave();

    TrafficMonitor& monitor;
    bool reading = false, paused = false;
    int linkFilter = -1;
    bool hidingKeepAlives = true;
    juce::String textFilter;

    std::deque<TrafficRecord> lines;
    std::uint64_t firstLine = 0;     // the number of lines.front(), counted since the last Clear
    std::deque<std::uint64_t> shown; // the numbers of the lines that pass the filters
    std::uint64_t next = 0;          // the next ring sequence to read
    std::uint64_t lost = 0;          // lines overwritten or let go of since the last Clear
    TrafficRing::Counts baseline{};  // the counters at the last Clear

    juce::Font font;
    juce::String counters; // the text countersArea shows
    juce::Rectangle<int> countersArea, headerArea;
    juce::TextButton pauseButton{ "Pause" }, clearButton{ "Clear" }, copyButton{ "Copy" },
        saveButton{ juce::String::fromUTF8("Save\xe2\x80\xa6") };
    juce::ComboBox filterBox;
    juce::ToggleButton keepAliveButton{ "Hide keep-alives" };
    juce::TextEditor textFilterEditor;
    juce::ListBox list;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MonitorView)
};

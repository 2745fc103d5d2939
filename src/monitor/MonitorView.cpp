/*
 * Shows the records of the traffic ring as a filtered, scrolling list below the link counters and
 * a row of controls. A traffic notification leads to readNew, which moves unread records from the
 * ring into lines and enters those that pass the filters in shown; the list box gets its rows from
 * shown alone. Lines are numbered consecutively since the last clear, so shown can refer to them
 * while old ones are dropped at the front. Changing a filter rebuilds shown from lines without
 * reading the ring. Nothing is read before setReading(true) or while paused, and what the ring
 * overwrites meanwhile is only counted in lost.
 */
#include "monitor/MonitorView.h"

#include "traffic/TrafficText.h"

namespace
{
constexpr int rowHeight = 17;
constexpr int textIndent = 4;
constexpr int margin = 6;
constexpr int buttonHeight = 24;
const juce::Colour background(0xfff4f4f4);
const juce::Colour dropColour(0xffb00000);
} // namespace

MonitorView::MonitorView(TrafficMonitor& trafficMonitor)
    : monitor(trafficMonitor)
    , font(juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::plain)
{
    // The button flips its own state before onClick runs, so the handler reads the new state and
    // passes it on.
    pauseButton.setClickingTogglesState(true);
    pauseButton.onClick = [this] { setPaused(pauseButton.getToggleState()); };
    clearButton.onClick = [this] { clear(); };
    copyButton.onClick = [this] { copyToClipboard(); };
    saveButton.onClick = [this] { chooseFileAndSave(); };
    for (auto* button : { &pauseButton, &clearButton, &copyButton, &saveButton })
        addAndMakeVisible(*button);

    filterBox.addItem("All links", 1);
    // Item ids are the link index plus 2: a ComboBox reserves id 0 for no selection and id 1 is
    // "All links". Subtracting 2 in onChange turns id 1 into -1, no filter, and id 2 into link 0.
    for (int link = 0; link < numTrafficLinks; ++link)
    {
        TrafficRecord record;
        record.link = (TrafficLink) link;
        filterBox.addItem(TrafficText::linkName(record), link + 2);
    }
    filterBox.setSelectedId(1, juce::dontSendNotification);
    filterBox.onChange = [this] { setLinkFilter(filterBox.getSelectedId() - 2); };
    addAndMakeVisible(filterBox);

    // Dark on the view's light background, as the counters are.
    keepAliveButton.setColour(juce::ToggleButton::textColourId, juce::Colours::black);
    keepAliveButton.setColour(juce::ToggleButton::tickColourId, juce::Colours::black);
    keepAliveButton.setColour(juce::ToggleButton::tickDisabledColourId, juce::Colours::darkgrey);
    keepAliveButton.setToggleState(hidingKeepAlives, juce::dontSendNotification);
    keepAliveButton.onClick = [this] { setHidingKeepAlives(keepAliveButton.getToggleState()); };
    addAndMakeVisible(keepAliveButton);

    textFilterEditor.setTextToShowWhenEmpty("Filter text", juce::Colours::grey);
    textFilterEditor.onTextChange = [this] { setTextFilter(textFilterEditor.getText()); };
    addAndMakeVisible(textFilterEditor);

    list.setModel(this);
    list.setRowHeight(rowHeight);
    list.setColour(juce::ListBox::backgroundColourId, juce::Colours::white);
    list.setMultipleSelectionEnabled(false);
    addAndMakeVisible(list);

    showCounters();
    setSize(defaultWidth, defaultHeight);
}

MonitorView::~MonitorView()
{
    // Stops the notifications first, then detaches the list from this model, so that neither can
    // call into a view being destroyed.
    setReading(false);
    list.setModel(nullptr);
}

void MonitorView::setReading(bool shouldRead)
{
    if (shouldRead == reading)
        return;
    reading = shouldRead;
    if (reading)
    {
        // The read that follows picks up what the ring gathered while the view was not reading. If
        // the view is paused, readNew returns at once and the records wait for the resume.
        monitor.addListener(this);
        readNew();
    }
    else
    {
        monitor.removeListener(this);
    }
}

void MonitorView::setPaused(bool shouldPause)
{
    paused = shouldPause;
    pauseButton.setToggleState(paused, juce::dontSendNotification);
    pauseButton.setButtonText(paused ? "Resume" : "Pause");
    if (!paused)
        readNew();
}

void MonitorView::clear()
{
    lines.clear();
    shown.clear();
    firstLine = 0;
    lost = 0;
    // Skips everything still unread, including what arrived during a pause. The ring itself is
    // left as it is, so its current counts become the baseline that countersText subtracts.
    next = monitor.getRing().end();
    baseline = monitor.getRing().counts();
    list.updateContent();
    list.repaint();
    showCounters();
}

void MonitorView::setLinkFilter(int linkIndex)
{
    // An index out of range means all links, stored as -1, which selects item id 1.
    linkFilter = linkIndex >= 0 && linkIndex < numTrafficLinks ? linkIndex : -1;
    filterBox.setSelectedId(linkFilter + 2, juce::dontSendNotification);
    refilter();
}

void MonitorView::setHidingKeepAlives(bool shouldHide)
{
    hidingKeepAlives = shouldHide;
    keepAliveButton.setToggleState(shouldHide, juce::dontSendNotification);
    refilter();
}

void MonitorView::setTextFilter(const juce::String& text)
{
    textFilter = text;
    // When the call comes from the editor's own onTextChange the texts are equal and the editor is
    // left alone; otherwise it is set without a notification, which would call back here.
    if (textFilterEditor.getText() != text)
        textFilterEditor.setText(text, false);
    refilter();
}

bool MonitorView::passesFilters(const TrafficRecord& record) const
{
    // Cheapest test first: the text filter has to format the whole line, so it runs only for
    // records that the other two let through.
    return (linkFilter < 0 || (int) record.link == linkFilter) &&
           !(hidingKeepAlives && TrafficText::isKeepAlive(record)) &&
           (textFilter.isEmpty() || TrafficText::line(record).containsIgnoreCase(textFilter));
}

void MonitorView::refilter()
{
    shown.clear();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (passesFilters(lines[i]))
            shown.push_back(firstLine + i);
    list.updateContent();
    list.scrollToEnsureRowIsOnscreen(getNumRows() - 1);
    list.repaint();
}

// Turns a row into a record through its line number. With firstLine 100 and shown { 100, 102 },
// row 1 is lines[2]; after one line is dropped, firstLine is 101, 102 becomes row 0 and is found
// at lines[1]. This holds only while shown has no number below firstLine.
const TrafficRecord& MonitorView::shownRecord(std::size_t row) const
{
    return lines[(std::size_t)(shown[row] - firstLine)];
}

// Being within one row of the bottom counts as the end. With 100 rows (1700 pixels), the view's
// lower edge must be at 1683 or below.
bool MonitorView::isAtEnd() const
{
    const auto* viewport = list.getViewport();
    return viewport == nullptr || viewport->getViewPositionY() + viewport->getViewHeight() >=
                                      viewport->getViewedComponent()->getHeight() - rowHeight;
}

void MonitorView::trafficArrived(TrafficLinkMask)
{
    if (!paused)
        readNew();
}

void MonitorView::readNew()
{
    if (!reading || paused)
        return;

    // Measured before rows are added: afterwards the old position would no longer be the end, and
    // the list would stop following new traffic.
    const bool atEnd = isAtEnd();
    bool changed = false;
    TrafficRecord batch[TrafficRing::readBatch];
    for (;;)
    {
        const auto result = monitor.getRing().read(next, batch, TrafficRing::readBatch);
        // Records overwritten before they could be read never become lines, but they count as lost
        // and refresh the list.
        lost += result.overwritten;
        next = result.next;
        for (std::size_t i = 0; i < result.count; ++i)
        {
            lines.push_back(batch[i]);
            if (passesFilters(batch[i]))
                shown.push_back(firstLine + lines.size() - 1);
        }
        changed |= result.count > 0 || result.overwritten > 0;
        if (result.count == 0)
            break;
    }
    // Trimming waits until the whole backlog is in, so lines may exceed maxLines for a moment.
    // firstLine moves with each line dropped, which keeps the numbers of the others valid.
    while (lines.size() > maxLines)
    {
        lines.pop_front();
        ++firstLine;
        ++lost;
    }
    // The numbers in shown ascend, so those of dropped lines are all at its front.
    while (!shown.empty() && shown.front() < firstLine)
        shown.pop_front();

    if (changed)
    {
        list.updateContent();
        if (atEnd)
            list.scrollToEnsureRowIsOnscreen(getNumRows() - 1);
        list.repaint();
    }
    showCounters();
}

juce::String MonitorView::countersText() const
{
    auto counts = monitor.getRing().counts();
    for (size_t link = 0; link < counts.size(); ++link)
    {
        // Works on a copy of the counts: if the ring has counted 120 in and the baseline holds
        // 100, 20 is shown.
        counts[link].in -= baseline[link].in;
        counts[link].out -= baseline[link].out;
        for (size_t e = 0; e < counts[link].drops.size(); ++e)
            counts[link].drops[e] -= baseline[link].drops[e];
    }
    auto text = TrafficText::countsText(counts);
    if (lost > 0)
        text << "\n" << juce::String(lost) << " older lines overwritten";
    return text;
}

void MonitorView::showCounters()
{
    const auto text = countersText();
    // Runs after every read, so the area is repainted only when its text differs.
    if (text != counters)
    {
        counters = text;
        repaint(countersArea);
    }
}

juce::String MonitorView::shownText() const
{
    // Into a stream: a String grown line by line would be copied whole for every line.
    juce::MemoryOutputStream text;
    text << TrafficText::header().trimEnd() << "\n";
    for (std::size_t row = 0; row < shown.size(); ++row)
    {
        const auto& record = shownRecord(row);
        // Unlike the painted rows and the text filter, this passes the ring's allBytes for the
        // record, so an exported line can differ from the one on screen.
        text << TrafficText::line(record, monitor.getRing().allBytes(record)) << "\n";
    }
    return text.toUTF8();
}

bool MonitorView::saveTo(const juce::File& file) const
{
    // Written as UTF-8 without a byte order mark and with "\n" line ends on every platform.
    return file.replaceWithText(shownText(), false, false, "\n");
}

void MonitorView::copyToClipboard() const
{
    juce::SystemClipboard::copyTextToClipboard(shownText());
}

void MonitorView::chooseFileAndSave()
{
    // Kept in a member because launchAsync returns at once and the chooser must exist until its
    // callback has run.
    chooser = std::make_unique<juce::FileChooser>(
        "Save the Monitor's lines",
        juce::File::getSpecialLocation(juce::File::userHomeDirectory)
            .getChildFile("kov-monitor.txt"),
        "*.txt");
    chooser->launchAsync(
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
            juce::FileBrowserComponent::warnAboutOverwriting,
        [this](const juce::FileChooser& fileChooser)
        {
            const auto file = fileChooser.getResult();
            // A cancelled dialog gives an empty File, which is neither saved nor reported.
            if (file != juce::File() && !saveTo(file))
                juce::AlertWindow::showMessageBoxAsync(
                    juce::MessageBoxIconType::WarningIcon, "Not saved",
                    "The Monitor's lines could not be written to\n" + file.getFullPathName());
        });
}

int MonitorView::getNumRows()
{
    return (int) shown.size();
}

void MonitorView::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A ListBox may ask for rows past the last one to fill its visible area; shown has no entry
    // for those.
    if (row < 0 || row >= getNumRows())
        return;
    const auto& record = shownRecord((std::size_t) row);
    if (selected)
        g.fillAll(juce::Colour(0xffd8e4ff));
    g.setFont(font);
    g.setColour(record.event == TrafficEvent::message ? juce::Colours::black : dropColour);
    g.drawText(TrafficText::line(record), textIndent, 0, width - textIndent, height,
               juce::Justification::centredLeft, false);
}

void MonitorView::drawLines(juce::Graphics& g, const juce::String& text,
                            juce::Rectangle<int> area) const
{
    g.setFont(font);
    // Each line takes one row off the top of area; once that is used up, further lines get
    // rectangles without height.
    for (const auto& line : juce::StringArray::fromLines(text))
        g.drawText(line, area.removeFromTop(rowHeight).withTrimmedLeft(textIndent),
                   juce::Justification::centredLeft, false);
}

void MonitorView::paint(juce::Graphics& g)
{
    g.fillAll(background);
    g.setColour(juce::Colours::black);
    drawLines(g, counters, countersArea);
    g.setColour(juce::Colours::darkgrey);
    drawLines(g, TrafficText::header(), headerArea);
}

void MonitorView::resized()
{
    auto area = getLocalBounds().reduced(margin);
    countersArea = area.removeFromTop(rowHeight * (numTrafficLinks + 1));
    area.removeFromTop(margin);

    auto buttons = area.removeFromTop(buttonHeight);
    for (auto* button : { &pauseButton, &clearButton, &copyButton, &saveButton })
    {
        button->setBounds(buttons.removeFromLeft(80));
        buttons.removeFromLeft(margin);
    }
    buttons.removeFromLeft(2 * margin);
    filterBox.setBounds(buttons.removeFromLeft(160));
    buttons.removeFromLeft(2 * margin);
    keepAliveButton.setBounds(buttons.removeFromLeft(140));
    buttons.removeFromLeft(margin);
    // Takes the width that is left: the controls before it and their gaps use 674 pixels and the
    // outer margins 12, so a view 800 wide leaves it 114.
    textFilterEditor.setBounds(buttons);
    area.removeFromTop(margin);

    headerArea = area.removeFromTop(rowHeight);
    // Measured before the list changes size: a list that showed its end goes on showing it.
    const bool atEnd = isAtEnd();
    list.setBounds(area);
    if (atEnd)
        list.scrollToEnsureRowIsOnscreen(getNumRows() - 1);
}

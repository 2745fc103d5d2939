/*
 * Builds the page once, by putting the style and script from the embedded resources into the HTML
 * template at their markers.
 */
#include "web/WebPageFiles.h"

#include "KovWebPage.h"

namespace
{
std::string resource(const char* data, int size)
{
    return std::string(data, (size_t) size);
}

/** Puts content in place of the marker, which the template holds once. */
void fill(std::string& page, const std::string& marker, const std::string& content)
{
    const auto at = page.find(marker);
    if (at != std::string::npos)
        page.replace(at, marker.size(), content);
}
} // namespace

const std::string& WebPageFiles::surfacePage()
{
    // Built on the first call and kept until the program exits, so the server may hold a pointer
    // to it while a reply is being written.
    static const std::string page = []
    {
        auto html = resource(KovWebPage::surface_html, KovWebPage::surface_htmlSize);
        fill(html, "/*surface.css*/",
             resource(KovWebPage::surface_css, KovWebPage::surface_cssSize));
        fill(html, "/*surface.js*/", resource(KovWebPage::surface_js, KovWebPage::surface_jsSize));
        return html;
    }();
    return page;
}

#include "web/WebPageFiles.h"

#include "KovWebPage.h"
#include "web/WebSurfaceServer.h"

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

const std::string& WebPageFiles::fullPage()
{
    static const std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<link rel=\"icon\" href=\"data:,\"><title>KOV</title></head>"
        "<body style=\"font: 18px sans-serif; background: #d0d0d0; margin: 2em\">"
        "<p id=\"full\">KOV has " +
        std::to_string(WebSurfaceServer::maxPages) +
        " pages open already. Close one of them, then reload this page.</p></body></html>\n";
    return page;
}

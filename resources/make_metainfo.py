#!/usr/bin/env python3
"""Writes the AppStream metainfo file of the package from its template: the release is the
latest entry of the changelog (its version, which must be the project's, and its date), and
the screenshots are the README's pictures with their alternative texts as captions.

Usage: make_metainfo.py TEMPLATE OUTPUT --changelog FILE --readme FILE --version VERSION
                        [--screenshots-url URL]
AppStream names a screenshot by its web address only. URL is where the README is published,
its pictures at the paths it names them by (URL/docs/screenshot.png); without it the file
lists no screenshots. Exits with a message when the changelog does not start with VERSION.
"""
import argparse
import email.utils
import re
import sys
from xml.sax.saxutils import escape


def latest_release(changelog):
    """(version, ISO date) of the first entry of a Debian-format changelog."""
    with open(changelog, encoding="utf-8") as f:
        text = f.read()
    heading = re.match(r"\S+ \(([^)\s]+)\) ", text)
    trailer = re.search(r"^ -- .+ <.+>  (.+)$", text, re.MULTILINE)
    if not heading or not trailer:
        sys.exit("%s: no entry of the form 'kov (VERSION) ...' ended by ' -- NAME <ADDRESS>  DATE'"
                 % changelog)
    return heading.group(1), email.utils.parsedate_to_datetime(trailer.group(1)).date().isoformat()


def readme_pictures(readme):
    """(alternative text, path) of each picture the README shows, in its order, once each."""
    with open(readme, encoding="utf-8") as f:
        found = re.findall(r"!\[([^\]]*)\]\(([^)\s]+)\)", f.read())
    return [(alt, path) for n, (alt, path) in enumerate(found)
            if path not in [p for _, p in found[:n]]]


def screenshots(pictures, url, indent):
    """The <screenshots> element as lines, the first picture the default one."""
    lines = ["<screenshots>"]
    for n, (caption, path) in enumerate(pictures):
        lines += ['  <screenshot type="default">' if n == 0 else "  <screenshot>",
                  "    <caption>%s</caption>" % escape(caption),
                  "    <image>%s</image>" % escape(url.rstrip("/") + "/" + path),
                  "  </screenshot>"]
    lines.append("</screenshots>")
    return "".join(indent + line + "\n" for line in lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("template")
    parser.add_argument("output")
    for option in ("--changelog", "--readme", "--version"):
        parser.add_argument(option, required=True)
    parser.add_argument("--screenshots-url", default="")
    args = parser.parse_args()

    version, date = latest_release(args.changelog)
    if version != args.version:
        sys.exit("%s: the latest entry is %s, the project is %s: add an entry for %s"
                 % (args.changelog, version, args.version, args.version))
    with open(args.template, encoding="utf-8") as f:
        template = f.read()
    text = template.replace("@RELEASE_VERSION@", version).replace("@RELEASE_DATE@", date)
    placeholder = re.search(r"^( *)@SCREENSHOTS@\n", text, re.MULTILINE)
    shots = screenshots(readme_pictures(args.readme), args.screenshots_url, placeholder.group(1)) \
        if args.screenshots_url else ""
    text = text[:placeholder.start()] + shots + text[placeholder.end():]
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()

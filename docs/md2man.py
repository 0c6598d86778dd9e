#!/usr/bin/env python3
"""Makes the man page docs/kobrim.1 from the manual docs/MANUAL.md.

    python3 docs/md2man.py docs/MANUAL.md > docs/kobrim.1

Knows only the Markdown the manual uses: one "#" title, "##" sections, "###" subsections,
paragraphs, "-" and "1." lists (continuation lines indented), fenced code blocks, tables, and
inline `code`, **bold** and [links](...). Tables become tagged paragraphs: the
first cell is the tag, the others follow under their column names. The text before the first
section is left out; the NAME section is written here.
"""
import re
import sys

NAME = r"kobrim \- place files announced by TIC files into the file areas of a BBS"
TITLE = '.TH KOBRIM 1 "" "KoBrim 2.2" "KoBrim manual"'


def escape(text):
    """Escapes text for roff: backslashes, and characters outside ASCII as \\[uXXXX]."""
    out = []
    for ch in text:
        if ch == "\\":
            out.append(r"\e")
        elif ord(ch) > 126:
            out.append(r"\[u%04X]" % ord(ch))
        else:
            out.append(ch)
    return "".join(out)


def literal(text):
    """Escapes code: as escape(), and "-" as a minus sign so that it is copied as typed."""
    return escape(text).replace("-", r"\-")


def inline(text):
    """Converts inline Markdown to roff fonts."""
    parts = re.split(r"(`[^`]*`)", text)
    out = []
    for part in parts:
        if part.startswith("`") and part.endswith("`") and len(part) >= 2:
            words = literal(part[1:-1]).split(" ")
            out.append(r"\fB" + " ".join(r"\%" + w for w in words) + r"\fR")
            continue
        part = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", part)
        # "\<" keeps Markdown from reading "<name>" as an HTML tag.
        part = part.replace("\\<", "<")
        part = escape(part)
        part = re.sub(r"\*\*([^*]+)\*\*", r"\\fB\1\\fR", part)
        out.append(part)
    return "".join(out)


def text_lines(text):
    """Roff lines of filled text: one sentence part per line, none read as a request."""
    lines = []
    for line in inline(text).split("\n"):
        line = line.strip()
        if not line:
            continue
        if line[0] in ".'":
            line = r"\&" + line
        lines.append(line)
    return lines


def cells(row):
    row = row.strip()
    if row.startswith("|"):
        row = row[1:]
    if row.endswith("|"):
        row = row[:-1]
    return [c.strip() for c in row.split("|")]


def table(rows, out):
    header = cells(rows[0])
    for row in rows[2:]:
        values = cells(row)
        out.append(".TP")
        out.extend(text_lines(values[0]))
        first = True
        for name, value in zip(header[1:], values[1:]):
            if not value:
                continue
            if not first:
                out.append(".br")
            first = False
            label = inline(name) if len(header) > 2 else ""
            line = (r"\fI" + label + r":\fR " if label else "") + inline(value)
            out.extend(text_lines_raw(line))


def text_lines_raw(converted):
    """As text_lines() for text already converted."""
    lines = []
    for line in converted.split("\n"):
        line = line.strip()
        if line:
            lines.append((r"\&" + line) if line[0] in ".'" else line)
    return lines


def convert(markdown):
    lines = markdown.split("\n")
    out = [
        r'.\" Made from docs/MANUAL.md by docs/md2man.py; edit the manual, not this file.',
        TITLE,
        ".SH NAME",
        NAME,
    ]
    i = 0
    in_body = False
    while i < len(lines):
        line = lines[i]
        if line.startswith("## "):
            in_body = True
            out.append('.SH "%s"' % escape(line[3:].strip().upper()))
            i += 1
            continue
        if not in_body:
            i += 1
            continue
        if line.startswith("### "):
            out.append('.SS "%s"' % escape(line[4:].strip()))
            i += 1
        elif line.startswith("```"):
            i += 1
            out.extend([".PP", ".RS 4", ".nf"])
            while i < len(lines) and not lines[i].startswith("```"):
                code = literal(lines[i].rstrip())
                out.append((r"\&" + code) if code[:1] in ".'" or not code else code)
                i += 1
            out.extend([".fi", ".RE"])
            i += 1
        elif line.startswith("|"):
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                rows.append(lines[i])
                i += 1
            table(rows, out)
            out.append(".PP")
        elif re.match(r"(- |\d+\. )", line):
            numbered = not line.startswith("- ")
            while i < len(lines) and re.match(r"(- |\d+\. )", lines[i]):
                marker, rest = lines[i].split(" ", 1)
                item = [rest]
                i += 1
                while i < len(lines) and lines[i].startswith("  ") and lines[i].strip():
                    item.append(lines[i].strip())
                    i += 1
                out.append(".IP %s 4" % (marker if numbered else r"\(bu"))
                out.extend(text_lines("\n".join(item)))
            out.append(".PP")
        elif not line.strip():
            i += 1
        else:
            paragraph = []
            while i < len(lines) and lines[i].strip() and not re.match(r"(#|```|\||- |\d+\. )", lines[i]):
                paragraph.append(lines[i])
                i += 1
            out.append(".PP")
            out.extend(text_lines("\n".join(paragraph)))
    # Drop paragraph breaks that lead nowhere.
    cleaned = []
    for line in out:
        if line == ".PP" and cleaned and cleaned[-1] in (".PP",):
            continue
        if line.startswith((".SH", ".SS")) and cleaned and cleaned[-1] == ".PP":
            cleaned.pop()
        cleaned.append(line)
    if cleaned and cleaned[-1] == ".PP":
        cleaned.pop()
    return "\n".join(cleaned) + "\n"


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "docs/MANUAL.md"
    with open(path, encoding="utf-8") as f:
        sys.stdout.write(convert(f.read()))


if __name__ == "__main__":
    main()

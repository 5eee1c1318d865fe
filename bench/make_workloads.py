#!/usr/bin/env python3
"""Writes the workloads of bench/peers.sh into a folder: each job once in our tag language and once
in the language of the peer it is timed against, doing the same work.

    make_workloads.py DIR

DIR/plain    10 MB of HTML text with ordinary tags and no directives (page.htm; cpp reads it as is)
DIR/macro    a 2-parameter macro used 200,000 times (page.htm; page.cpp for cpp)
DIR/include  a small file included 20,000 times (page.htm + part.inc; page.c + part.h for cpp)
DIR/cond     100,000 conditional blocks, half of them true (page.htm; page.m4 for m4)
DIR/batch    5,000 pages of about 4 KB, each with an include, 10 macro uses and a conditional
             (site/*.htm + site/common.inc; htp/*.htp + htp/common.hti + htp/pages.rsp for htp)
The text is the same every time (a fixed seed); no text is one that cpp, m4 or htp would expand.
"""

import os
import random
import sys

WORDS = ("page text site menu price list item order note table about inner shop cart home "
         "news story photo image brown quick lazy river stone paper light green water").split()


def words(rng, count):
    return " ".join(rng.choice(WORDS) for _ in range(count))


def paragraph(rng):
    """A few lines of mark-up with ordinary tags, CR LF line ends and indentation."""
    n = rng.randrange(100)
    lines = [
        '  <p class="body">' + words(rng, 6) + " <b>" + words(rng, 2) + "</b> " + words(rng, 5),
        "    " + words(rng, 7) + ' <a href="page' + str(n) + '.htm">' + words(rng, 2) + "</a>.",
        "    " + words(rng, 8) + " <i>" + words(rng, 1) + "</i> " + words(rng, 3) + "</p>",
    ]
    if n < 10:
        lines.append("  <!-- " + words(rng, 4) + " -->")
    if n % 7 == 0:
        lines.append('  <table><tr><td>' + words(rng, 2) + '</td><td class="num">' + str(n) +
                     "</td></tr></table><br>")
    return "\r\n".join(lines) + "\r\n"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="ascii", newline="") as f:
        f.write(text)


def make_plain(root, rng):
    parts = ["<html><head><title>Plain</title></head><body>\r\n"]
    size = len(parts[0])
    while size < 10 * 1000 * 1000:
        p = paragraph(rng)
        parts.append(p)
        size += len(p)
    parts.append("</body></html>\r\n")
    write(os.path.join(root, "plain", "page.htm"), "".join(parts))


def make_macro(root, rng):
    uses = []
    for i in range(200000):
        uses.append("<m item%d %s>\r\n" % (i, rng.choice(WORDS)))
    write(os.path.join(root, "macro", "page.htm"),
          '<#define m arg1 arg2><li class="row"><b><arg1></b> <i><arg2></i></li></#define>\r\n' + "".join(uses))
    cuses = ["m(item%d, %s)\n" % (i, rng.choice(WORDS).upper()) for i in range(200000)]
    write(os.path.join(root, "macro", "page.cpp"),
          '#define m(ARG1, ARG2) <li class="row"><b>ARG1</b> <i>ARG2</i></li>\n' + "".join(cuses))


def make_include(root, rng):
    part = '<div class="part">\r\n  <p>' + words(rng, 8) + "</p>\r\n</div>\r\n"
    write(os.path.join(root, "include", "part.inc"), part)
    write(os.path.join(root, "include", "part.h"), part.replace("\r\n", "\n"))
    write(os.path.join(root, "include", "page.htm"), "<#include src=part.inc>\r\n" * 20000)
    write(os.path.join(root, "include", "page.c"), '#include "part.h"\n' * 20000)


def make_cond(root, rng):
    blocks = ["<#define yes></#define>\r\n"]
    m4 = ["define(`yes', `1')dnl\n"]
    for i in range(100000):
        name = "yes" if i % 2 == 0 else "no"
        text = "<b>%s %d</b>" % (rng.choice(WORDS), i)
        blocks.append("<#ifdef tag=%s>%s<#endif>\r\n" % (name, text))
        m4.append("ifdef(`%s', `%s')\n" % (name, text))
    write(os.path.join(root, "cond", "page.htm"), "".join(blocks))
    write(os.path.join(root, "cond", "page.m4"), "".join(m4))


def make_batch(root, rng):
    write(os.path.join(root, "batch", "site", "common.inc"),
          '<#define cell kind text><td class="<kind>"><text></td></#define>\r\n'
          "<#define flag>on</#define>\r\n<div class=\"top\">Header</div>\r\n")
    write(os.path.join(root, "batch", "htp", "common.hti"),
          '<def name="cell" option="kind label"><td class="${kind}"><use label></td></def>\r\n'
          '<set flag="on">\r\n<div class="top">Header</div>\r\n')
    pairs = []
    for i in range(5000):
        body = []
        size = 0
        while size < 3650:
            p = paragraph(rng)
            body.append(p)
            size += len(p)
        cells = [(rng.choice(WORDS), "%s %d" % (rng.choice(WORDS), j)) for j in range(10)]
        ours = ["<html><body>\r\n<#include src=common.inc>\r\n"]
        theirs = ["<html><body>\r\n<file include=\"common.hti\">\r\n"]
        ours.append(body[0])
        theirs.append(body[0])
        ours.append("<table><tr>" + "".join('<cell %s "%s">' % c for c in cells) + "</tr></table>\r\n")
        theirs.append("<table><tr>" + "".join('<cell kind="%s" label="%s">' % c for c in cells) +
                      "</tr></table>\r\n")
        ours.append("<#ifdef tag=flag><p>flag on</p><#else><p>flag off</p><#endif>\r\n")
        theirs.append("<if flag><p>flag on</p><else><p>flag off</p></if>\r\n")
        rest = "".join(body[1:]) + "</body></html>\r\n"
        ours.append(rest)
        theirs.append(rest)
        name = "p%04d" % i
        write(os.path.join(root, "batch", "site", name + ".htm"), "".join(ours))
        write(os.path.join(root, "batch", "htp", name + ".htp"), "".join(theirs))
        pairs.append("%s.htp out/%s.htm\n" % (name, name))
    write(os.path.join(root, "batch", "htp", "pages.rsp"), "".join(pairs))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_workloads.py DIR")
    root = sys.argv[1]
    for make in (make_plain, make_macro, make_include, make_cond, make_batch):
        make(root, random.Random(make.__name__))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Differential check of two vellumix programs on random pages: both must give the same output
files, log, errors and exit status under all eight filter settings.

    diff_pages.py REFERENCE CANDIDATE [CASES] [SEED]

OPTIONS="--html-aware --html-aware,--keep-spaces" adds runs with those options (commas join the
options of one run).

Each case is a small site (a few pages, included files, a file in another code page) made of
random pieces of the tag language: text with CR, LF, tabs and other white space, ordinary tags,
comments, macros with parameters, conditionals, #calc, includes and mistakes that end the run
with an error. Some pages are long, so that tags straddle the reader's and the writer's blocks.
Prints one line per difference and a summary; exits 1 when anything differed.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile

FILTERS = [[], ["--keep-comments"], ["--keep-cr"], ["--keep-spaces"],
           ["--keep-comments", "--keep-cr"], ["--keep-comments", "--keep-spaces"],
           ["--keep-cr", "--keep-spaces"], ["--keep-comments", "--keep-cr", "--keep-spaces"]]
# Run as well when both programs know it (OPTIONS=...): more settings of the same kind.
EXTRA = [o.split(",") for o in os.environ.get("OPTIONS", "").split() if o]

SPACES = [" ", "  ", "\t", "\r\n", "\n", "\r", "\r\n    ", " \r\n", "\x0b", "\x00", "\r\r\n",
          "   \t  ", "\n\n"]
WORDS = ["word", "Menu", "x", "42", "\xe0\xe1\xe2", "a-b", "--", "->", "-", "=", ",", "'", '"',
         ")", "]", "}", "#", "/", "&amp;", "\xff", "\x80"]


def text(rng, n):
    out = []
    for _ in range(n):
        out.append(rng.choice(WORDS) if rng.random() < 0.6 else rng.choice(SPACES))
    return "".join(out)


MISTAKES = ["</#define>", "<#undef tag=nope>", "<#undef tag=#calc>", "<#else>", "<#endif>",
            "<#define>", "<m1 a b c d e f>", "<#calc exp=(1>", '<#calc exp=2 fmt="%5d|">',
            "<#include src=missing.htm>", "<m1 zz=1>", "<#calc exp=1", "<#ifequ>", "<#define m1>",
            '<#ifdef tag="">', '<#ifdef tag=">">', "<#ifdef x=m1>", "<#else x>", "<#ifdef tag=>",
            "<#ifequ text1=a text2=b c>", "<#else><#else>", "<#ifdef tag=m1>" * 51]


def tag(rng, depth, macros, params):
    """One random tag (or tag-like text); now and then a mistake that ends the run."""
    if rng.random() < 0.0015:
        return rng.choice(MISTAKES)
    r = rng.random()
    sp = rng.choice(["", "", "", " ", "\r\n", "\t"])
    if depth > 2:
        r = r * 0.5
    if r < 0.18:
        return "<%s%s%s>" % (sp, rng.choice(["p", "b", "/p", "a href=\"x.htm\"", "td class=num",
                                             "br", "", "=", "P", "i"]), rng.choice(["", " x=1"]))
    if r < 0.26:
        return "<!--%s%s%s-->" % (rng.choice([" ", "\r\n", "x", ""]), text(rng, 3),
                                  rng.choice(["", " <b>", " <#calc exp=1>", " <!-- in -->", "-"]))
    if r < 0.30:
        return rng.choice(["<", "<<", "<p", "<\"p\">", "<(b)>", "< >", "<a\x00b>", "<!--x-->",
                           "<!-- a --->", "<#calc exp=1><"])
    if r < 0.45 and macros:
        name, nparams = rng.choice(macros)
        values = ["v", "'two words'", "(x)", "\"<b>\"", "3", "\"<#calc exp=2*3>\"", "[a=b]", "{<p>}",
                  '""', '">x"', "'=y'", '"a\x00b"', "w\x00", "long" * rng.randrange(1, 40)]
        args = [rng.choice(values) for _ in range(rng.randrange(nparams + 1))]
        if nparams and rng.random() < 0.3:
            args.append("p%d%s%s" % (rng.randrange(nparams), rng.choice(["=", " = ", "\r\n="]),
                                     rng.choice(values)))
        use = "<%s%s%s%s>" % (sp, rng.choice([name, name.upper()]), " " if args else "",
                              " ".join(args))
        # The same use again and again, so that each reads what the first worked out.
        return use * (rng.randrange(2, 6) if rng.random() < 0.2 else 1)
    if r < 0.52 and params:
        return "<%s>" % rng.choice(params)
    if r < 0.54 and depth > 0:
        # Defined, or not yet, or no longer.
        return rng.choice(["<m9>", "<m9 v>", "<M9>", "<x1>", "<m9 <x1>>"])
    if r < 0.62:
        cond = rng.choice(["<#ifdef tag=%s>", "<#ifndef tag=%s>", "<#ifequ %s m1>",
                           "<#ifnequ text1=%s text2=zz>", "<#IFDEF %s>", "<#ifndef tag = %s >",
                           "<#ifequ text2='%s' text1=(M1)>", "<#ifdef\r\ntag=\r\n%s\r\n>",
                           "<#ifnequ %s [m1]>", "<#ifdef tag=%s x>", '<#ifequ "%s">',
                           "<#ifdef tag==%s>", "<#ifdef tag=%s<b>>", "<#ifequ %s,m1>"]) % \
            rng.choice(["m1", "m2", "nope", "M1", "p0", "#calc", "m1\x00"])
        inner = body(rng, depth + 1, macros, params, 3)
        other = body(rng, depth + 1, macros, params, 2) if rng.random() < 0.5 else None
        close = rng.choice(["<#endif>", "</#if>", "</#ifdef>", "</#endif>", "<#ENDIF >",
                            "</#IfNDef\r\n>", "<#endif x>", "<#endif\t>"])
        other_tag = rng.choice(["<#else>", "<#Else >", "<#else\r\n>"])
        return cond + inner + (other_tag + other if other is not None else "") + close
    if r < 0.70:
        return rng.choice(['<#calc exp=1+2>', '<#calc exp="7/2" fmt="%.3f">', "<#calc 6*7 %e>",
                           '<#calc exp=2 fmt="%5.1f">'])
    if r < 0.76 and depth == 0:
        return rng.choice(["<#include src=inc1.htm>", "<#include inc2.htm>",
                           "<#include src=koi.txt srcenc=koi>", "<#include src=inc1.htm dstenc=dos>",
                           "<#include src=sub/inc3.htm>", "<#include src=./inc2.htm>",
                           "<#include src=sub\\..\\inc4.htm>", "<#include src=inc4.htm>"])
    if r < 0.78:
        return rng.choice(["<#ifdef tag=m3><#undef tag=m3><#endif>", "<#ifdef tag=#calc>y<#endif>"])
    return text(rng, 2)


def body(rng, depth, macros, params, n):
    return "".join(tag(rng, depth, macros, params) if rng.random() < 0.4 else text(rng, 3)
                   for _ in range(n))


def page(rng, long_page):
    macros = []
    out = []
    # Now and then a page that defines no macro: its ordinary tags are then text block by block.
    defined = rng.randrange(1, 4) if rng.random() < 0.75 else 0
    for i in range(defined):
        name = "m%d" % (i + 1)
        params = ["p%d" % j for j in range(rng.randrange(3))]
        inner = body(rng, 1, macros, params, 6)
        if rng.random() < 0.1:  # the macro removes itself while it is being read
            inner += "<#undef tag=%s>" % name + body(rng, 1, macros, params, 2)
        out.append("<#define %s %s>%s</#define>" % (name, " ".join(params), inner))
        macros.append((name, len(params)))
    pieces = 60 if not long_page else 3000
    for _ in range(pieces):
        out.append(tag(rng, 0, macros, []) if rng.random() < 0.35 else text(rng, 6))
        if rng.random() < 0.02:  # the table changes between uses of the same bodies
            out.append(rng.choice(["<#ifndef tag=m9><#define m9 a>(9<a>)</#define><#endif>",
                                   "<#ifdef tag=m9><#undef tag=m9><#endif>",
                                   "<#ifndef tag=x1><#define x1> x </#define><#endif>"]))
        if long_page and rng.random() < 0.3:
            out.append("plain text of a long page, " * rng.randrange(1, 60) + "\r\n")
        if long_page and rng.random() < 0.003:
            # A long skipped branch (m1 is always defined), so that skipping crosses blocks.
            out.append("<#ifndef tag=m1>" + "<b>skipped</b> <#nope> <m1 a> <!-- c -->\r\n" *
                       rng.randrange(1, 1500) + body(rng, 1, macros, [], 3) +
                       rng.choice(["", "<#else>"]) + body(rng, 1, macros, [], 3) + "<#endif>")
        if long_page and rng.random() < 0.01:
            # Runs of small blocks, so that blocks and buffers end in every part of their tags.
            out.append(rng.choice(["<#ifdef tag=m1><b>x</b><#endif>\r\n",
                                   "<#ifndef tag=m1>y<#else><i>n</i></#if>",
                                   "<#ifequ text1=m1 text2=M1> <#ifdef nope>z<#endif></#endif>",
                                   "<#ifdef tag=m1> <p\r\n>a\tb\x00 </p><#endif> \r\n",
                                   "<#ifdef tag=nope>" + text(rng, 4) + "<#else>" + text(rng, 9) +
                                   "<#endif>" + rng.choice(["", " ", "\r\n", "<b>"]),
                                   "<#ifdef tag=m1>" + "w" * rng.randrange(50, 80) + "<#endif>",
                                   "<#ifdef tag=m1>" + text(rng, 3) + "<b>" + text(rng, 3) +
                                   "</b>" + text(rng, 2) + "<#endif>" +
                                   rng.choice(["", " ", "\n", "\r\n", "\r\n "]),
                                   "<#ifdef tag=m1><m1>|<#ifdef tag=nope><!-- c --><#endif>",
                                   "<#ifdef tag=nope><#ifdef tag=m1>leak<#endif><#endif>\n"]) *
                       rng.randrange(1, 2000))
        if long_page and rng.random() < 0.2:
            # Long runs of ordinary tags, so that blocks and buffers end in every part of them.
            out.append(rng.choice(['<td class="n">7</td>', "<p>", "</b> ", "<br>\r\n  ",
                                   '<a href="p.htm">x</a>\r\n', "<i\t>a<", "<!x>", "</#",
                                   "<abcdefghijklmnopqrstuvwxyz0123456789>", "<b<i>",
                                   "<b>w</b> \r\r\n  ", '<p class="x">a  b\r\n</p>\t']) *
                       rng.randrange(1, 90))
    return "".join(out)


def make_case(root, rng):
    os.makedirs(os.path.join(root, "in"))
    files = {
        "inc1.htm": body(rng, 1, [], [], 8) + "<#ifndef tag=i1><#define i1>x</#define><#endif>",
        "inc2.htm": text(rng, 10) + "<p>" + text(rng, 5),
        "koi.txt": "\xf0\xd2\xc9\xd7\xc5\xd4 <b>" + text(rng, 4) + "\r\n",
        "inc4.htm": text(rng, 3),
        # The same names mean other files from a subfolder; "../" leads back out.
        "sub/inc3.htm": "<#include src=inc4.htm>" + text(rng, 2) + "<#include src=../inc4.htm>"
                        "<#include src=inc4.htm>",
        "sub/inc4.htm": text(rng, 3) + "<#include src=../inc2.htm>",
    }
    for i in range(rng.randrange(1, 4)):
        files["page%d.htm" % i] = page(rng, rng.random() < 0.15)
    os.makedirs(os.path.join(root, "in", "sub"))
    for name, content in files.items():
        with open(os.path.join(root, "in", name), "wb") as f:
            f.write(content.encode("latin-1"))


def run(program, folder, args):
    result = subprocess.run([program] + args + ["page*.htm", "out"], cwd=folder,
                            capture_output=True, timeout=60)
    outputs = {}
    outdir = os.path.join(folder, "out")
    if os.path.isdir(outdir):
        for name in sorted(os.listdir(outdir)):
            with open(os.path.join(outdir, name), "rb") as f:
                outputs[name] = f.read()
    folder_bytes = folder.encode()
    return (result.returncode, result.stdout.replace(folder_bytes, b"$CASE"),
            result.stderr.replace(folder_bytes, b"$CASE"), outputs)


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: diff_pages.py REFERENCE CANDIDATE [CASES] [SEED]")
    reference, candidate = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    cases = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    failures = 0
    runs = 0
    with tempfile.TemporaryDirectory() as tmp:
        for case in range(cases):
            rng = random.Random(seed * 1000003 + case)
            root = os.path.join(tmp, "c%d" % case)
            make_case(root, rng)
            for filters in FILTERS + EXTRA:
                args = ["--mkdir"] + filters
                got = []
                for program, side in ((reference, "ref"), (candidate, "new")):
                    folder = os.path.join(root, side)
                    shutil.rmtree(folder, ignore_errors=True)
                    shutil.copytree(os.path.join(root, "in"), folder)
                    folder = os.path.join(folder, "")[:-1]
                    got.append(run(program, folder, args))
                runs += 1
                if got[0] != got[1]:
                    failures += 1
                    if failures > 20:
                        continue
                    keep = os.path.join(tempfile.gettempdir(), "diff_pages-fail-%d-%d" % (seed, case))
                    shutil.rmtree(keep, ignore_errors=True)
                    shutil.copytree(os.path.join(root, "in"), keep)
                    what = [n for n, a, b in zip(("exit", "stdout", "stderr", "files"), got[0], got[1])
                            if a != b]
                    print("case %d %s: %s differ (kept in %s)" % (case, " ".join(filters) or
                                                                   "default", ", ".join(what), keep))
            # A case's folders go as soon as it is done: a long run would otherwise fill the disk.
            shutil.rmtree(root, ignore_errors=True)
    print("%d runs, %d differed" % (runs, failures))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

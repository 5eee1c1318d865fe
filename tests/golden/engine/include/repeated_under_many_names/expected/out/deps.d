out/a.htm: a.htm \
  x.inc \
  sub/y.inc \
  sub/x.inc \
  lib/z.inc

x.inc:

sub/y.inc:

sub/x.inc:

lib/z.inc:

out/b.htm: b.htm \
  sub/y.inc \
  x.inc \
  sub/x.inc \
  lib/z.inc

sub/y.inc:

x.inc:

sub/x.inc:

lib/z.inc:


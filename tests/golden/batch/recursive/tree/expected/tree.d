public/a/b/deep.htm: site/a/b/deep.htm \
  site/a/b/part.inc

site/a/b/part.inc:

public/a/mid.htm: site/a/mid.htm \
  site/a/part.inc

site/a/part.inc:

public/public/p.htm: site/public/p.htm

public/top.htm: site/top.htm \
  site/part.inc

site/part.inc:


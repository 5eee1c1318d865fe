pub/a.htm: src/a.htm \
  src/x.inc \
  pub/logo.gif

src/x.inc:

pub/logo.gif:


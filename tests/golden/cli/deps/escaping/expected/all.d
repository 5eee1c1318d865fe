out/my\ page.htm: my\ page.htm \
  lib\ \#1/$$price\:a.inc

lib\ \#1/$$price\:a.inc:

out/plain.htm: plain.htm \
  lib\ \#1/$$price\:a.inc

lib\ \#1/$$price\:a.inc:


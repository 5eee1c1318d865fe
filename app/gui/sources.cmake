# The Qt desktop program vellumix-gui and its Qt Test cases.

; ZIPGLASS configuration for one node: the door keys, then the viewer keys.
; A line whose first or second character is ";" is a comment.
BBSTYPE DOOR32
SYSOPFIRST Keld
SYSOPLAST Morvit
BBSNAME The Valdrook BBS
STATUS ON
MAXTIME 60
ARCHIVE DIRECTORY @ZG_PREFIX@/libexec/zipglass/archivers
WORK DIRECTORY /srv/bbs/node1/work
INACTIVITY TIMEOUT 5

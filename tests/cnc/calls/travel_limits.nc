; Fahrten über die Verfahrgrenzen: die Maschine hielte an der ersten
G90 F6000
G1 X500 Y-10
G1 X1001
G1 X0 Y-1001
G1 X0 Y0
G91
G1 X600
G1 X-600
G90
G1 X900 Y0
G3 X900 Y0 I60 J0

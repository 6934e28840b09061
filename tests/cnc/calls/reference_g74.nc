; G74 fährt die genannten Achsen nacheinander auf ihre Referenz
G90 F1000
G1 X20 Y20 Z5
G74 Z0
G74 Y0 X0
G74
G1 X1 Y1 Z1
G74 A0 X7

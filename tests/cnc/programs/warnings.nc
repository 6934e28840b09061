G1 X5
G90 F1500 ; ab hier mit Vorschub
G1 X10 Y10 # Raute wird übersprungen
X99999999 Y20
G2 X30 Y20
G0 X0 Y0 (zurück)

; Buchstaben ohne Zahl gelten als 0, ein letzter Buchstabe setzt nichts
G90 F1000
G1 X5 Y5
G1 X Y3
G1 X4 Y
G1X-Y.

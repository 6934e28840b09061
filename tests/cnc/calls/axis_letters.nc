; Alle acht Achsen mit ihren Buchstaben in einem Satz
G90 F1000
G1 X1 Y2 Z3 A4 B5 C6 U7 V8
G91
G0 X-1 Y-2 Z-3 A-4 B-5 C-6 U-7 V-8
G90
G1 V1

; ganze Zeile Kommentar
G90 F1000 ; Rest der Zeile
G1 X10 (Klammer bis zum Zeilenende
G1 X20 (zu) Y5
;
(
G1 X5 ; (beides) ; mehrmals
   ; eingerückt

G1 X0 Y0;ohne Leerzeichen

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>CoreApp</name>
    <message>
        <source>00000</source>
        <translation>Dokumentbetrachter</translation>
    </message>
    <message>
        <source>00003</source>
        <translation>Das Dokument konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>00004</source>
        <translation>Das Laden wurde abgebrochen.</translation>
    </message>
    <message>
        <source>00005</source>
        <translation>Das Dokument ist beschädigt oder nicht lesbar.</translation>
    </message>
    <message>
        <source>00006</source>
        <translation>Diese Art von Dokument kann nicht geöffnet werden, oder die Datei ist leer.</translation>
    </message>
    <message>
        <source>00007</source>
        <translation>Dieses Dokument kann nicht angezeigt werden.</translation>
    </message>
    <message>
        <source>00012</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>00017</source>
        <translation>Unbekanntes Datum</translation>
    </message>
    <message>
        <source>00018</source>
        <translation>Unbekannte Meldung</translation>
    </message>
    <message>
        <source>00019</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>00020</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>00021</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>00022</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>00024</source>
        <translation>Das Lesezeichen konnte nicht angelegt werden: </translation>
    </message>
    <message>
        <source>00027</source>
        <translation>Der Speicher reicht nicht. Dokument schließen und erneut versuchen?</translation>
    </message>
    <message>
        <source>00057</source>
        <translation>Seite öffnen</translation>
    </message>
    <message>
        <source>00058</source>
        <translation>Das aktuelle Dokument verlassen?</translation>
    </message>
    <message>
        <source>00067</source>
        <translation>Die Lesezeichenliste ist voll.</translation>
    </message>
    <message>
        <source>00075</source>
        <translation>Diese Adresse darf nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>00082</source>
        <translation>Fehler </translation>
    </message>
    <message>
        <source>00098</source>
        <translation>Die Datei wurde nicht gefunden.</translation>
    </message>
</context>
<context>
    <name>Dialog</name>
    <message>
        <source>00001</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>00002</source>
        <translation>Vollbild</translation>
    </message>
    <message>
        <source>00003</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>00064</source>
        <translation>Es ist zu wenig Speicher frei, um den Betrachter zu starten.</translation>
    </message>
    <message>
        <source>00065</source>
        <translation>Der Speicher ist knapp: Bilder und Animationen sind ausgeschaltet.</translation>
    </message>
    <message>
        <source>00070</source>
        <translation>Ansicht</translation>
    </message>
    <message>
        <source>00083</source>
        <translation>Breite einpassen</translation>
    </message>
    <message>
        <source>00084</source>
        <translation>Drehen</translation>
    </message>
    <message>
        <source>00085</source>
        <translation>Neu laden</translation>
    </message>
    <message>
        <source>00086</source>
        <translation>Laden neu starten</translation>
    </message>
    <message>
        <source>00087</source>
        <translation>Seite einpassen</translation>
    </message>
    <message>
        <source>00088</source>
        <translation>Seitenbreite einpassen</translation>
    </message>
</context>
</TS>

-- The starting catalogue: turned into Loomcase.db and packed as the template
-- archive :/Loomcase.lcv by the build (tools/mkloomcase).
-- Statements are separated by a semicolon at the end of a line.
PRAGMA page_size = 4096;
PRAGMA encoding = 'UTF-8';

CREATE TABLE WatchFace (Name, O1, O2, O3, O4, O5, O6, O7, MyID);
CREATE TABLE WatchApp (Name, O1, O2, O3, O4, O5, O6, O7, MyID);
CREATE TABLE Nastroyki (G1, P1, N1);

-- Settings rows: rowid = row number, G1 the number as text, P1 'п' + number.
-- 1 catalogue kind, 2 phone IP address, 3 SDK tool path, 7 watch device name,
-- 8 install method; the others are spare.
INSERT INTO Nastroyki (rowid, G1, P1, N1) VALUES
    (1, '1', 'п1', '1'),
    (2, '2', 'п2', '192.168.1.100'),
    (3, '3', 'п3', '1'),
    (4, '4', 'п4', '0'),
    (5, '5', 'п5', '0'),
    (6, '6', 'п6', '0'),
    (7, '7', 'п7', '0'),
    (8, '8', 'п8', '0'),
    (9, '9', 'п9', '0'),
    (10, '10', 'п10', '0'),
    (11, '11', 'п11', '0'),
    (12, '12', 'п12', '0'),
    (13, '13', 'п13', '0'),
    (14, '14', 'п14', '0'),
    (15, '15', 'п15', '0');

-- Placeholder records, 34 in each table; MyID is one or two characters.
INSERT INTO WatchFace (Name, O1, O2, O3, O4, O5, O6, O7, MyID)
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 34)
SELECT 'Face' || i, 'o1', 'Watchface', 'link', '1.' || i, 'Dev' || i, 'Faces', 'Sample', CAST(i AS TEXT) FROM n;

INSERT INTO WatchApp (Name, O1, O2, O3, O4, O5, O6, O7, MyID)
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 34)
SELECT 'App' || i, 'o1', 'Watch app', 'link', '1.' || i, 'Dev' || i, 'Apps', 'Sample', CAST(i AS TEXT) FROM n;

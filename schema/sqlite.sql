-- Schema of the LIS database for the embedded engine (SQLite 3).
--
-- The same tables, columns, keys and indexes as sqlserver.sql, written for SQLite:
--
--   * Every text column is declared with its size and COLLATE NOCASE (varchar(50) COLLATE
--     NOCASE): the LIS database compares texts without regard to letter case, and so do its
--     keys and indexes here. SQLite does not enforce the size; SQL Server does, in bytes of
--     code page 936 (a Chinese character takes two).
--   * Date-time columns are declared datetime and hold one canonical text,
--     'yyyy-mm-dd hh:nn:ss.zzz' (a time of day alone is stored on 1900-01-01), so that equal
--     date-times are equal texts and order like date-times.
--   * Integers are int (bigint where the value may pass 2^31), floating numbers float,
--     flags int, pictures blob. The one exception is nodedesc.nodeid, declared integer
--     primary key so that an insert without it numbers the node.
--   * The declared types carry meaning: the backend reads them to give expressions SQL
--     Server's typed meaning (text + text concatenates, a datetime compared with a text
--     literal compares date-times, ...). Keep them when you change a table.
--   * Only built-in collations and functions are used, so the plain sqlite3 tool can read
--     and write the file and maintain its indexes.
--
-- There are no foreign-key constraints: the nurse-station side and the laboratory write
-- their rows in their own order. The consistency of the demo data is checked by its test.
--
-- Database objects that SQL Server has as T-SQL (sqlserver.sql) and that the SQLite backend
-- provides in C++ instead. Each must return exactly this:
--
--   exec P_GetMaxFormNo @CounterNo, @MaxNo out
--     @CounterNo int in, @MaxNo int out; no result set of its own. Adds 1 to
--     FormNoCounter.CounterValue of the row CounterNo and sets @MaxNo to the new value; a
--     missing row is created with CounterValue 1 (so the first value is 1). Reading and
--     advancing are one atomic step of the database: no two callers, also in two processes
--     sharing the file, ever receive the same value. Counter 2 hands out the TempOrder of
--     DispenseEquipResult. One statement does it on SQLite (3.35 and later):
--       INSERT INTO FormNoCounter (CounterNo, CounterValue) VALUES (?1, 1)
--         ON CONFLICT (CounterNo) DO UPDATE SET CounterValue = CounterValue + 1
--         RETURNING CounterValue;
--     Inside an open transaction the step belongs to that transaction; there the library
--     runs it as an update of the row and a read of it (an insert of CounterValue 1 when
--     there is no row), which the transaction's write lock keeps as atomic, without the
--     temporary table SQLite builds for RETURNING.
--
--   dbo.GetBarCodeItemList(@SerialNo, @ListKind) returns varchar(1000)
--     The ordered items of the barcode (the NRequestItem rows of @SerialNo, compared
--     without regard to case), in ascending ParItemNo, joined by "," with no blanks.
--     @ListKind '0': each item is written as the CName of its TestItem row, or as its
--     ParItemNo in decimal when TestItem has no such row or the name is NULL. Any other
--     @ListKind: each item is its ParItemNo in decimal. A barcode without items (or a NULL
--     @SerialNo) gives the empty text '', never NULL; a list longer than 1000 characters is
--     cut there. Example: barcode 1001 of the demo data
--     gives '肝功能,肾功能' for '0' and '101,102' for '1'.
--     The rows are those of:
--       SELECT i.ParItemNo, t.CName FROM NRequestItem i
--         LEFT JOIN TestItem t ON t.ItemNo = i.ParItemNo
--        WHERE i.SerialNo = @SerialNo ORDER BY i.ParItemNo
--
--   dbo.F_GetBarCodeState(@SerialNo) returns int
--     The specimen state, a StateNo of table SampleState; the first rule that holds wins:
--       NULL  no NRequestForm row has the barcode;
--       7     已审核   a ReportForm row has the barcode (the laboratory reported it);
--       6     已核收   NRequestForm.ReceiveFlag = 1;
--       8     拒收     NRequestForm.SignFlag = 2;
--       4     已分发   NRequestForm.DispenseFlag = 1;
--       3     部分分发 NRequestForm.DispenseFlag = 2;
--       5     已取消分发 NRequestForm.DispenseFlag = 3;
--       2     已签收   NRequestForm.SignFlag = 1;
--       1     未签收   otherwise.
--     A NULL flag satisfies none of the comparisons.

------------------------------------------------------------------------------------------
-- Lookup tables read at start-up
------------------------------------------------------------------------------------------

CREATE TABLE Department (
  DeptNo int NOT NULL,
  CName varchar(50) COLLATE NOCASE,
  ShortCode varchar(20) COLLATE NOCASE,
  HisOrderCode varchar(50) COLLATE NOCASE,
  Visible int,
  DispOrder int,
  CONSTRAINT PK_Department PRIMARY KEY (DeptNo)
);

CREATE TABLE District (
  DistrictNo int NOT NULL,
  CName varchar(50) COLLATE NOCASE,
  ShortCode varchar(20) COLLATE NOCASE,
  Visible int,
  DispOrder int,
  CONSTRAINT PK_District PRIMARY KEY (DistrictNo)
);

CREATE TABLE WardType (
  WardNo int NOT NULL,
  CName varchar(50) COLLATE NOCASE,
  ShortCode varchar(20) COLLATE NOCASE,
  Visible int,
  DispOrder int,
  CONSTRAINT PK_WardType PRIMARY KEY (WardNo)
);

-- DoctorNo is the code that NRequestForm.doctor carries; it is compared as a text.
CREATE TABLE Doctor (
  DoctorNo varchar(20) COLLATE NOCASE NOT NULL,
  CName varchar(50) COLLATE NOCASE,
  ShortCode varchar(20) COLLATE NOCASE,
  HisOrderCode varchar(50) COLLATE NOCASE,
  Visible int,
  CONSTRAINT PK_Doctor PRIMARY KEY (DoctorNo)
);

CREATE TABLE ChargeType (
  ChargeNo int NOT NULL,
  CName varchar(50) COLLATE NOCASE,
  ShortCode varchar(20) COLLATE NOCASE,
  Visible int,
  DispOrder int,
  CONSTRAINT PK_ChargeType PRIMARY KEY (ChargeNo)
);

CREATE TABLE FolkType (
  FolkNo int NOT NULL,
  CName varchar(50) COLLATE NOCASE,
  ShortCode varchar(20) COLLATE NOCASE,
  Visible int,
  DispOrder int,
  CONSTRAINT PK_FolkType PRIMARY KEY (FolkNo)
);

-- Age units. CName holds the unit words that the age calculation looks for: 岁, 月, 日, 小时.
CREATE TABLE AgeUnit (
  AgeUnitNo int NOT NULL,
  CName varchar(20) COLLATE NOCASE,
  ShortCode varchar(20) COLLATE NOCASE,
  Visible int,
  DispOrder int,
  CONSTRAINT PK_AgeUnit PRIMARY KEY (AgeUnitNo)
);

CREATE TABLE GenderType (
  GenderNo int NOT NULL,
  CName varchar(20) COLLATE NOCASE,
  ShortCode varchar(20) COLLATE NOCASE,
  Visible int,
  DispOrder int,
  CONSTRAINT PK_GenderType PRIMARY KEY (GenderNo)
);

-- Sick (visit) types; CName is the business name under which the web service fetches a
-- request and the name that the dispense filters list.
CREATE TABLE SickType (
  SickTypeNo int NOT NULL,
  CName varchar(50) COLLATE NOCASE,
  ShortCode varchar(20) COLLATE NOCASE,
  Visible int,
  DispOrder int,
  CONSTRAINT PK_SickType PRIMARY KEY (SickTypeNo)
);

CREATE TABLE TestType (
  TestTypeNo int NOT NULL,
  TestTypeDesc varchar(50) COLLATE NOCASE,
  Visible int,
  DispOrder int,
  CONSTRAINT PK_TestType PRIMARY KEY (TestTypeNo)
);

CREATE TABLE SampleType (
  SampleTypeNo int NOT NULL,
  CName varchar(50) COLLATE NOCASE,
  ShortCode varchar(20) COLLATE NOCASE,
  Visible int,
  DispOrder int,
  CONSTRAINT PK_SampleType PRIMARY KEY (SampleTypeNo)
);

-- Sample tubes.
CREATE TABLE TCuvete (
  Cuveteid int NOT NULL,
  Code varchar(20) COLLATE NOCASE,
  CName varchar(50) COLLATE NOCASE,
  ShortName varchar(20) COLLATE NOCASE,
  ShortCode varchar(20) COLLATE NOCASE,
  Color varchar(20) COLLATE NOCASE,
  ColorValue int,
  Capacity int,
  Unit varchar(20) COLLATE NOCASE,
  WasteCap int,
  Mincapability int,
  IsPrep int,
  Synopsis varchar(200) COLLATE NOCASE,
  CONSTRAINT PK_TCuvete PRIMARY KEY (Cuveteid)
);

CREATE TABLE SuperGroup (
  SuperGroupNo int NOT NULL,
  CName varchar(50) COLLATE NOCASE,
  ShortCode varchar(20) COLLATE NOCASE,
  Visible int,
  DispOrder int,
  CONSTRAINT PK_SuperGroup PRIMARY KEY (SuperGroupNo)
);

-- Sampling groups: which tube (CubeType) a group of items is drawn into.
CREATE TABLE SamplingGroup (
  SamplingGroupNo int NOT NULL,
  ShortCode varchar(20) COLLATE NOCASE,
  SamplingGroupName varchar(50) COLLATE NOCASE,
  ShortName varchar(20) COLLATE NOCASE,
  Destination varchar(50) COLLATE NOCASE,
  SampleTypeNo int,
  SpecialtyType int,
  CubeType int,
  AppCap int,
  DispOrder int,
  Synopsis varchar(200) COLLATE NOCASE,
  CONSTRAINT PK_SamplingGroup PRIMARY KEY (SamplingGroupNo)
);

-- Specimen states; F_GetBarCodeState returns a StateNo (numbers in the comment at the top).
CREATE TABLE SampleState (
  StateNo int NOT NULL,
  StateName varchar(20) COLLATE NOCASE,
  Visible int,
  DispOrder int,
  CONSTRAINT PK_SampleState PRIMARY KEY (StateNo)
);

-- Requesting clients (the hospital itself, community clinics).
CREATE TABLE CLIENTELE (
  ClIENTNO int NOT NULL,
  CNAME varchar(50) COLLATE NOCASE,
  ShortCode varchar(20) COLLATE NOCASE,
  Visible int,
  CONSTRAINT PK_CLIENTELE PRIMARY KEY (ClIENTNO)
);

-- Test items; an item with ISPROFILE 1 is a profile whose members GroupItem lists.
CREATE TABLE TestItem (
  ItemNo int NOT NULL,
  CName varchar(40) COLLATE NOCASE,
  EName varchar(40) COLLATE NOCASE,
  ShortName varchar(20) COLLATE NOCASE,
  ShortCode varchar(20) COLLATE NOCASE,
  ISPROFILE int,
  Unit varchar(20) COLLATE NOCASE,
  Visible int,
  DispOrder int,
  HisOrderCode varchar(50) COLLATE NOCASE,
  CONSTRAINT PK_TestItem PRIMARY KEY (ItemNo)
);

-- Laboratory sections. SectionType 1 and 3 keep their items in RequestItem, 2 and 4
-- (microbiology) in RequestMicro.
CREATE TABLE PGroup (
  SectionNo int NOT NULL,
  SuperGroupNo int,
  CName varchar(40) COLLATE NOCASE,
  ShortName varchar(20) COLLATE NOCASE,
  ShortCode varchar(20) COLLATE NOCASE,
  SectionDesc varchar(200) COLLATE NOCASE,
  SectionType int,
  Visible int,
  DispOrder int,
  onlinetime datetime,
  KeyDispOrder int,
  dummygroup int,
  uniontype int,
  CONSTRAINT PK_PGroup PRIMARY KEY (SectionNo)
);

-- Laboratory users. Password holds a salted hash written by the user administration, never a
-- plain password; this system does not read it.
CREATE TABLE PUser (
  UserNo int NOT NULL,
  CName varchar(50) COLLATE NOCASE,
  Password varchar(128) COLLATE NOCASE,
  ShortCode varchar(20) COLLATE NOCASE,
  Gender varchar(10) COLLATE NOCASE,
  Birthday datetime,
  Role varchar(50) COLLATE NOCASE,
  Resume varchar(500) COLLATE NOCASE,
  Visible int,
  DispOrder int,
  HisOrderCode varchar(50) COLLATE NOCASE,
  userimage blob,
  usertype int,
  DeptNo int,
  CONSTRAINT PK_PUser PRIMARY KEY (UserNo)
);

-- Instruments; each belongs to one section.
CREATE TABLE Equipment (
  EquipNo int NOT NULL,
  CName varchar(50) COLLATE NOCASE,
  ShortName varchar(20) COLLATE NOCASE,
  ShortCode varchar(20) COLLATE NOCASE,
  SectionNo int,
  Visible int,
  CONSTRAINT PK_Equipment PRIMARY KEY (EquipNo)
);

-- The items a section performs, with the default text result of an item.
CREATE TABLE SectionItem (
  SectionNo int NOT NULL,
  ItemNo int NOT NULL,
  IsDefault int,
  DefaultValue varchar(200) COLLATE NOCASE,
  WarningTime int,
  CONSTRAINT PK_SectionItem PRIMARY KEY (SectionNo, ItemNo)
);

-- Member items (ItemNo) of a profile item (PItemNo).
CREATE TABLE GroupItem (
  PItemNo int NOT NULL,
  ItemNo int NOT NULL,
  CONSTRAINT PK_GroupItem PRIMARY KEY (PItemNo, ItemNo)
);

-- Reference ranges. RangeNo orders the ranges of one item: the range correction takes the
-- first matching row in (ItemNo, RangeNo) order, so specific ranges get lower numbers than
-- general ones. WITHOUT ROWID keeps the rows in that order, which "order by itemno" then
-- returns without a sort of its own.
CREATE TABLE ItemRange (
  ItemNo int NOT NULL,
  RangeNo int NOT NULL,
  SampleTypeNo int,
  GenderNo int,
  AgeUnitNo int,
  LowAge float,
  HighAge float,
  IsDefault int,
  LowValue float,
  HighValue float,
  AbLow float,
  AbHigh float,
  RefRange varchar(100) COLLATE NOCASE,
  CONSTRAINT PK_ItemRange PRIMARY KEY (ItemNo, RangeNo)
) WITHOUT ROWID;

------------------------------------------------------------------------------------------
-- Nodes and their parameters
------------------------------------------------------------------------------------------

-- Workstation nodes. An insert that gives only nodename numbers the node.
CREATE TABLE nodedesc (
  nodeid integer PRIMARY KEY,
  nodename varchar(50) COLLATE NOCASE NOT NULL,
  CONSTRAINT UQ_nodedesc_nodename UNIQUE (nodename)
);

-- Node parameters, per module, node (or "ALLNODE") and parameter number.
CREATE TABLE nursepara (
  ModuleNo int NOT NULL,
  NodeName varchar(50) COLLATE NOCASE NOT NULL,
  ParaNo int NOT NULL,
  paravalue varchar(500) COLLATE NOCASE,
  paradesc varchar(200) COLLATE NOCASE,
  CONSTRAINT PK_nursepara PRIMARY KEY (ModuleNo, NodeName, ParaNo)
);

-- Address of the LIS web service when no node parameter gives one.
CREATE TABLE BSInterfaceUrl (
  InterfaceNo int NOT NULL,
  iURL varchar(200) COLLATE NOCASE,
  CONSTRAINT PK_BSInterfaceUrl PRIMARY KEY (InterfaceNo)
);

-- Counters behind P_GetMaxFormNo (see the top of this file). Counter 2 numbers the
-- TempOrder of DispenseEquipResult.
CREATE TABLE FormNoCounter (
  CounterNo int NOT NULL,
  CounterName varchar(50) COLLATE NOCASE,
  CounterValue int NOT NULL DEFAULT 0,
  CONSTRAINT PK_FormNoCounter PRIMARY KEY (CounterNo)
);

INSERT INTO FormNoCounter (CounterNo, CounterName, CounterValue) VALUES (2, 'TempOrder', 0);

------------------------------------------------------------------------------------------
-- Dispensing configuration
------------------------------------------------------------------------------------------

-- Dispense types (dispensing schemes).
CREATE TABLE Dispenses (
  DispenseTypeNo int NOT NULL,
  DispenseName varchar(50) COLLATE NOCASE,
  CONSTRAINT PK_Dispenses PRIMARY KEY (DispenseTypeNo)
);

-- The dispense type of a node; one per node.
CREATE TABLE DispTypeNode (
  nodeid int NOT NULL,
  DispenseTypeNo int NOT NULL,
  CONSTRAINT PK_DispTypeNode PRIMARY KEY (nodeid)
);

-- A dispense target within a dispense type: an instrument (EquipNo > 0) or the manual bench
-- of section -EquipNo (EquipNo < 0). UseTimeMin/UseTimeMax hold a time of day on 1900-01-01.
-- The filter columns list allowed names (not numbers). DispenseTimeMin, DispenseTimeMax and
-- ReceiveTimeMin are times of day as text 'hh:nn:ss'.
CREATE TABLE DispenseEquip (
  DispenseTypeNo int NOT NULL,
  EquipNo int NOT NULL,
  DispenseOrder int,
  UseTimeMin datetime,
  UseTimeMax datetime,
  SickTypeNo varchar(200) COLLATE NOCASE,
  TestTypeNo varchar(200) COLLATE NOCASE,
  SamplingGroupNo varchar(200) COLLATE NOCASE,
  SampleTypeNo varchar(200) COLLATE NOCASE,
  SampleNoRule varchar(50) COLLATE NOCASE,
  TestTimes int,
  LastTestDate datetime,
  DispenseDateMin int,
  DispenseDateMax int,
  DispenseTimeMin varchar(8) COLLATE NOCASE,
  DispenseTimeMax varchar(8) COLLATE NOCASE,
  ReceiveDateMin int,
  ReceiveTimeMin varchar(8) COLLATE NOCASE,
  autowrite int,
  DispenseMemo varchar(200) COLLATE NOCASE,
  CONSTRAINT PK_DispenseEquip PRIMARY KEY (DispenseTypeNo, EquipNo)
);

-- The items a target performs within a dispense type; DispOrder ranks the targets of an
-- item (NULL: unranked).
CREATE TABLE DispenseEquipItem (
  DispenseTypeNo int NOT NULL,
  EquipNo int NOT NULL,
  ItemNo int NOT NULL,
  DispOrder int,
  CONSTRAINT PK_DispenseEquipItem PRIMARY KEY (DispenseTypeNo, EquipNo, ItemNo)
);
CREATE INDEX IX_DispenseEquipItem_Item ON DispenseEquipItem (DispenseTypeNo, ItemNo);

-- Item rules: an item goes to one fixed target while the rule's window and filters match.
CREATE TABLE DispenseItem (
  DispenseTypeNo int NOT NULL,
  ItemNo int NOT NULL,
  EquipNo int NOT NULL,
  DispenseOrder int,
  UseTimeMin datetime,
  UseTimeMax datetime,
  SickTypeNo varchar(200) COLLATE NOCASE,
  TestTypeNo varchar(200) COLLATE NOCASE,
  SamplingGroupNo varchar(200) COLLATE NOCASE,
  SampleTypeNo varchar(200) COLLATE NOCASE,
  CONSTRAINT PK_DispenseItem PRIMARY KEY (DispenseTypeNo, ItemNo, EquipNo)
);

------------------------------------------------------------------------------------------
-- Dispense results
------------------------------------------------------------------------------------------

-- One row per sample and target: the instrument sample number. TempOrder comes from
-- counter 2 of P_GetMaxFormNo; CombinationField ('yyyymmdd:section:sampleno:1') is the
-- laboratory key the number occupies. Both are unique: an insert that collides with a row
-- another workstation wrote meanwhile fails, and the engine numbers again.
CREATE TABLE DispenseEquipResult (
  TempOrder int NOT NULL,
  EquipNo int,
  sampleno varchar(30) COLLATE NOCASE,
  SampleNoRule varchar(50) COLLATE NOCASE,
  DispenseTime datetime,
  DispenseTypeNo int,
  DispenseUserNo int,
  autowritestatus int,
  CombinationField varchar(60) COLLATE NOCASE,
  EquipSampleNo varchar(20) COLLATE NOCASE,
  CONSTRAINT PK_DispenseEquipResult PRIMARY KEY (TempOrder),
  CONSTRAINT UQ_DispenseEquipResult_Combination UNIQUE (CombinationField)
);
CREATE INDEX IX_DispenseEquipResult_Time ON DispenseEquipResult (DispenseTime);
-- The search for a target's highest sample number reads its results of a period from this
-- index alone: the number, and the key that finds the item rows.
CREATE INDEX IX_DispenseEquipResult_Equip ON DispenseEquipResult (EquipNo, DispenseTime, sampleno, TempOrder);

-- One row per dispensed item, under its DispenseEquipResult row. No key: an item offered
-- again while the laboratory has not received it may be recorded a second time.
CREATE TABLE DispenseItemResult (
  TempOrder int NOT NULL,
  SerialOrder varchar(30) COLLATE NOCASE,
  SerialNo varchar(50) COLLATE NOCASE NOT NULL,
  ItemNo int NOT NULL,
  DispenseBatch varchar(20) COLLATE NOCASE
);
CREATE INDEX IX_DispenseItemResult_TempOrder ON DispenseItemResult (TempOrder);
CREATE INDEX IX_DispenseItemResult_Serial ON DispenseItemResult (SerialNo, ItemNo);
-- The items of one test item: the result window's item list joins a barcode's items to
-- the rows of the same barcode and item through it, and its item filter reads the barcodes
-- of an item from it alone.
CREATE INDEX IX_DispenseItemResult_Item ON DispenseItemResult (ItemNo, SerialNo);

------------------------------------------------------------------------------------------
-- Requests of the ordering side (one form per barcode, its ordered items)
------------------------------------------------------------------------------------------

CREATE TABLE NRequestForm (
  SerialNo varchar(50) COLLATE NOCASE NOT NULL,
  ReceiveFlag int DEFAULT 0,
  StatusNo int,
  SampleTypeNo int,
  PatNo varchar(30) COLLATE NOCASE,
  CName varchar(50) COLLATE NOCASE,
  GenderNo int,
  Birthday datetime,
  Age varchar(20) COLLATE NOCASE,
  AgeUnitNo int,
  FolkNo int,
  DistrictNo int,
  WardNo int,
  Bed varchar(20) COLLATE NOCASE,
  DeptNo int,
  DiagNo int,
  ChargeNo int,
  Charge float,
  Collecter varchar(50) COLLATE NOCASE,
  CollectDate datetime,
  CollectTime datetime,
  Operator varchar(50) COLLATE NOCASE,
  OperDate datetime,
  OperTime datetime,
  FormMemo varchar(500) COLLATE NOCASE,
  FormComment varchar(500) COLLATE NOCASE,
  RequestSource varchar(50) COLLATE NOCASE,
  Artificerorder varchar(50) COLLATE NOCASE,
  sickorder varchar(50) COLLATE NOCASE,
  chargeflag int,
  jztype int,
  zdy4 varchar(200) COLLATE NOCASE,
  zdy1 varchar(200) COLLATE NOCASE,
  zdy2 varchar(200) COLLATE NOCASE,
  zdy3 varchar(200) COLLATE NOCASE,
  zdy5 varchar(200) COLLATE NOCASE,
  FlagDateDelete int,
  TestTypeNo int,
  Nurseflag varchar(10) COLLATE NOCASE,
  Refuseopinion varchar(200) COLLATE NOCASE,
  Refusereason varchar(200) COLLATE NOCASE,
  Signer varchar(50) COLLATE NOCASE,
  Signflag int,
  Signintime datetime,
  SamplingGroupNo int,
  ItemNameList varchar(1000) COLLATE NOCASE,
  PrintCount int,
  PrintInfo varchar(200) COLLATE NOCASE,
  SampleCap varchar(50) COLLATE NOCASE,
  IsPrep int,
  IsAffirm int,
  IsSampling int,
  IsSend int,
  isByHand int,
  doctor varchar(20) COLLATE NOCASE,
  CollecterID varchar(20) COLLATE NOCASE,
  OldSerialNo varchar(50) COLLATE NOCASE,
  jytype int,
  ExecDeptNo int,
  incepter varchar(50) COLLATE NOCASE,
  inceptDate datetime,
  inceptTime datetime,
  SerialScanTime datetime,
  clientno int,
  zdy6 varchar(200) COLLATE NOCASE,
  zdy7 varchar(200) COLLATE NOCASE,
  zdy8 varchar(200) COLLATE NOCASE,
  zdy9 varchar(200) COLLATE NOCASE,
  zdy10 varchar(200) COLLATE NOCASE,
  CountNodesFormSource varchar(100) COLLATE NOCASE,
  UrgentState varchar(10) COLLATE NOCASE,
  DispenseFlag int,
  HisAffirm int,
  IsSendMsg int,
  CONSTRAINT PK_NRequestForm PRIMARY KEY (SerialNo)
);

-- ParItemNo is the ordered item (possibly a profile); itemno orders the items of a barcode
-- (the demo data repeats ParItemNo there).
CREATE TABLE NRequestItem (
  SerialNo varchar(50) COLLATE NOCASE NOT NULL,
  ParItemNo int NOT NULL,
  OrderNo varchar(50) COLLATE NOCASE,
  sampletypeno int,
  receiveflag int DEFAULT 0,
  barcode varchar(50) COLLATE NOCASE,
  itemno int,
  FlagDateDelete int,
  ItemDate datetime,
  SerialNoParent varchar(50) COLLATE NOCASE,
  zdy1 varchar(200) COLLATE NOCASE,
  zdy2 varchar(200) COLLATE NOCASE,
  zdy3 varchar(200) COLLATE NOCASE,
  zdy4 varchar(200) COLLATE NOCASE,
  zdy5 varchar(200) COLLATE NOCASE,
  Samplinggroupno int,
  OldSerialNo varchar(50) COLLATE NOCASE,
  CountNodesItemSource varchar(100) COLLATE NOCASE,
  ItemDispenseFlag int,
  CONSTRAINT PK_NRequestItem PRIMARY KEY (SerialNo, ParItemNo)
);

-- The nurse station's own copies of requests not yet taken over by the LIS: the demo web
-- service moves a barcode's rows from here into NRequestForm and NRequestItem. Same columns
-- as those two tables.
CREATE TABLE NurseStationForm (
  SerialNo varchar(50) COLLATE NOCASE NOT NULL,
  ReceiveFlag int DEFAULT 0,
  StatusNo int,
  SampleTypeNo int,
  PatNo varchar(30) COLLATE NOCASE,
  CName varchar(50) COLLATE NOCASE,
  GenderNo int,
  Birthday datetime,
  Age varchar(20) COLLATE NOCASE,
  AgeUnitNo int,
  FolkNo int,
  DistrictNo int,
  WardNo int,
  Bed varchar(20) COLLATE NOCASE,
  DeptNo int,
  DiagNo int,
  ChargeNo int,
  Charge float,
  Collecter varchar(50) COLLATE NOCASE,
  CollectDate datetime,
  CollectTime datetime,
  Operator varchar(50) COLLATE NOCASE,
  OperDate datetime,
  OperTime datetime,
  FormMemo varchar(500) COLLATE NOCASE,
  FormComment varchar(500) COLLATE NOCASE,
  RequestSource varchar(50) COLLATE NOCASE,
  Artificerorder varchar(50) COLLATE NOCASE,
  sickorder varchar(50) COLLATE NOCASE,
  chargeflag int,
  jztype int,
  zdy4 varchar(200) COLLATE NOCASE,
  zdy1 varchar(200) COLLATE NOCASE,
  zdy2 varchar(200) COLLATE NOCASE,
  zdy3 varchar(200) COLLATE NOCASE,
  zdy5 varchar(200) COLLATE NOCASE,
  FlagDateDelete int,
  TestTypeNo int,
  Nurseflag varchar(10) COLLATE NOCASE,
  Refuseopinion varchar(200) COLLATE NOCASE,
  Refusereason varchar(200) COLLATE NOCASE,
  Signer varchar(50) COLLATE NOCASE,
  Signflag int,
  Signintime datetime,
  SamplingGroupNo int,
  ItemNameList varchar(1000) COLLATE NOCASE,
  PrintCount int,
  PrintInfo varchar(200) COLLATE NOCASE,
  SampleCap varchar(50) COLLATE NOCASE,
  IsPrep int,
  IsAffirm int,
  IsSampling int,
  IsSend int,
  isByHand int,
  doctor varchar(20) COLLATE NOCASE,
  CollecterID varchar(20) COLLATE NOCASE,
  OldSerialNo varchar(50) COLLATE NOCASE,
  jytype int,
  ExecDeptNo int,
  incepter varchar(50) COLLATE NOCASE,
  inceptDate datetime,
  inceptTime datetime,
  SerialScanTime datetime,
  clientno int,
  zdy6 varchar(200) COLLATE NOCASE,
  zdy7 varchar(200) COLLATE NOCASE,
  zdy8 varchar(200) COLLATE NOCASE,
  zdy9 varchar(200) COLLATE NOCASE,
  zdy10 varchar(200) COLLATE NOCASE,
  CountNodesFormSource varchar(100) COLLATE NOCASE,
  UrgentState varchar(10) COLLATE NOCASE,
  DispenseFlag int,
  HisAffirm int,
  IsSendMsg int,
  CONSTRAINT PK_NurseStationForm PRIMARY KEY (SerialNo)
);

CREATE TABLE NurseStationItem (
  SerialNo varchar(50) COLLATE NOCASE NOT NULL,
  ParItemNo int NOT NULL,
  OrderNo varchar(50) COLLATE NOCASE,
  sampletypeno int,
  receiveflag int DEFAULT 0,
  barcode varchar(50) COLLATE NOCASE,
  itemno int,
  FlagDateDelete int,
  ItemDate datetime,
  SerialNoParent varchar(50) COLLATE NOCASE,
  zdy1 varchar(200) COLLATE NOCASE,
  zdy2 varchar(200) COLLATE NOCASE,
  zdy3 varchar(200) COLLATE NOCASE,
  zdy4 varchar(200) COLLATE NOCASE,
  zdy5 varchar(200) COLLATE NOCASE,
  Samplinggroupno int,
  OldSerialNo varchar(50) COLLATE NOCASE,
  CountNodesItemSource varchar(100) COLLATE NOCASE,
  ItemDispenseFlag int,
  CONSTRAINT PK_NurseStationItem PRIMARY KEY (SerialNo, ParItemNo)
);

------------------------------------------------------------------------------------------
-- Laboratory request and report tables, keyed by the sample key
-- (ReceiveDate, SectionNo, TestTypeNo, SampleNo)
------------------------------------------------------------------------------------------

-- The indexes on (SectionNo, TestTypeNo, SampleNo, ReceiveDate) and (SectionNo, TestTypeNo,
-- ReceiveDate, SampleNo) serve the search for the highest sample number used in a section:
-- the first for numbers whose prefix holds a date, the second, over the period's dates, for
-- a prefix that every period shares; the one on SerialNo every search by barcode.
CREATE TABLE RequestForm (
  ReceiveDate datetime NOT NULL,
  SectionNo int NOT NULL,
  TestTypeNo int NOT NULL,
  SampleNo varchar(30) COLLATE NOCASE NOT NULL,
  StatusNo int,
  SampleTypeNo int,
  PatNo varchar(30) COLLATE NOCASE,
  CName varchar(50) COLLATE NOCASE,
  GenderNo int,
  Birthday datetime,
  Age float,
  AgeUnitNo int,
  FolkNo int,
  DistrictNo int,
  WardNo int,
  Bed varchar(20) COLLATE NOCASE,
  DeptNo int,
  Doctor varchar(50) COLLATE NOCASE,
  ChargeNo int,
  Charge float,
  Collecter varchar(50) COLLATE NOCASE,
  CollectDate datetime,
  CollectTime datetime,
  FormMemo varchar(500) COLLATE NOCASE,
  Technician varchar(50) COLLATE NOCASE,
  TestDate datetime,
  TestTime datetime,
  Operator varchar(50) COLLATE NOCASE,
  OperDate datetime,
  OperTime datetime,
  Checker varchar(50) COLLATE NOCASE,
  CheckDate datetime,
  CheckTime datetime,
  SerialNo varchar(50) COLLATE NOCASE,
  RequestSource varchar(50) COLLATE NOCASE,
  DiagNo int,
  PrintTimes int,
  SickTypeNo int,
  FormComment varchar(500) COLLATE NOCASE,
  zdy1 varchar(200) COLLATE NOCASE,
  zdy2 varchar(200) COLLATE NOCASE,
  zdy3 varchar(200) COLLATE NOCASE,
  zdy4 varchar(200) COLLATE NOCASE,
  zdy5 varchar(200) COLLATE NOCASE,
  inceptdate datetime,
  incepttime datetime,
  incepter varchar(50) COLLATE NOCASE,
  onlinedate datetime,
  onlinetime datetime,
  bmanno int,
  clientno int,
  chargeflag int,
  isReceive int,
  ReceiveMan varchar(50) COLLATE NOCASE,
  ReceiveTime datetime,
  concessionNum varchar(50) COLLATE NOCASE,
  CASENO varchar(50) COLLATE NOCASE,
  Resultprint int,
  resultstatus int,
  testaim varchar(200) COLLATE NOCASE,
  resultprinttimes int,
  paritemname varchar(1000) COLLATE NOCASE,
  clientprint int,
  resultsend int,
  reportsend int,
  zdy6 varchar(200) COLLATE NOCASE,
  zdy7 varchar(200) COLLATE NOCASE,
  zdy8 varchar(200) COLLATE NOCASE,
  zdy9 varchar(200) COLLATE NOCASE,
  zdy10 varchar(200) COLLATE NOCASE,
  CountNodesFormSource varchar(100) COLLATE NOCASE,
  EquipSampleNo varchar(20) COLLATE NOCASE,
  UrgentState varchar(10) COLLATE NOCASE,
  CONSTRAINT PK_RequestForm PRIMARY KEY (ReceiveDate, SectionNo, TestTypeNo, SampleNo)
);
CREATE INDEX IX_RequestForm_Serial ON RequestForm (SerialNo);
CREATE INDEX IX_RequestForm_SampleNo ON RequestForm (SectionNo, TestTypeNo, SampleNo, ReceiveDate);
CREATE INDEX IX_RequestForm_Date ON RequestForm (SectionNo, TestTypeNo, ReceiveDate, SampleNo);

CREATE TABLE RequestItem (
  ReceiveDate datetime NOT NULL,
  SectionNo int NOT NULL,
  TestTypeNo int NOT NULL,
  SampleNo varchar(30) COLLATE NOCASE NOT NULL,
  ParItemNo int,
  ItemNo int NOT NULL,
  OriginalValue float,
  ReportValue float,
  OriginalDesc varchar(500) COLLATE NOCASE,
  ReportDesc varchar(500) COLLATE NOCASE,
  StatusNo int,
  RefRange varchar(100) COLLATE NOCASE,
  EquipNo int,
  Modified int,
  ItemDate datetime,
  ItemTime datetime,
  IsMatch int,
  ResultStatus varchar(10) COLLATE NOCASE,
  HisValue varchar(100) COLLATE NOCASE,
  HisComp varchar(100) COLLATE NOCASE,
  isReceive int,
  CountNodesItemSource varchar(100) COLLATE NOCASE,
  zdy1 varchar(200) COLLATE NOCASE,
  zdy2 varchar(200) COLLATE NOCASE,
  zdy3 varchar(200) COLLATE NOCASE,
  zdy4 varchar(200) COLLATE NOCASE,
  zdy5 varchar(200) COLLATE NOCASE,
  CONSTRAINT PK_RequestItem PRIMARY KEY (ReceiveDate, SectionNo, TestTypeNo, SampleNo, ItemNo)
);

-- Microbiology items. No key beyond the sample: writing a sample again adds its rows again.
CREATE TABLE RequestMicro (
  ReceiveDate datetime NOT NULL,
  SectionNo int NOT NULL,
  TestTypeNo int NOT NULL,
  SampleNo varchar(30) COLLATE NOCASE NOT NULL,
  ResultNo int,
  ItemNo int,
  DescNo int,
  MicroNo int,
  MicroDesc varchar(500) COLLATE NOCASE,
  AntiNo int,
  Suscept varchar(50) COLLATE NOCASE,
  SusQuan varchar(50) COLLATE NOCASE,
  SusDesc varchar(200) COLLATE NOCASE,
  RefRange varchar(100) COLLATE NOCASE,
  ItemDate datetime,
  ItemTime datetime,
  ItemDesc varchar(500) COLLATE NOCASE,
  EquipNo int,
  Modified int,
  IsMatch int,
  CheckType int,
  isReceive int,
  zdy1 varchar(200) COLLATE NOCASE,
  zdy2 varchar(200) COLLATE NOCASE,
  zdy3 varchar(200) COLLATE NOCASE,
  zdy4 varchar(200) COLLATE NOCASE,
  zdy5 varchar(200) COLLATE NOCASE
);
CREATE INDEX IX_RequestMicro_Sample ON RequestMicro (ReceiveDate, SectionNo, TestTypeNo, SampleNo);

-- Reported (audited) samples: the columns of RequestForm, so that an audit can copy a row.
CREATE TABLE ReportForm (
  ReceiveDate datetime NOT NULL,
  SectionNo int NOT NULL,
  TestTypeNo int NOT NULL,
  SampleNo varchar(30) COLLATE NOCASE NOT NULL,
  StatusNo int,
  SampleTypeNo int,
  PatNo varchar(30) COLLATE NOCASE,
  CName varchar(50) COLLATE NOCASE,
  GenderNo int,
  Birthday datetime,
  Age float,
  AgeUnitNo int,
  FolkNo int,
  DistrictNo int,
  WardNo int,
  Bed varchar(20) COLLATE NOCASE,
  DeptNo int,
  Doctor varchar(50) COLLATE NOCASE,
  ChargeNo int,
  Charge float,
  Collecter varchar(50) COLLATE NOCASE,
  CollectDate datetime,
  CollectTime datetime,
  FormMemo varchar(500) COLLATE NOCASE,
  Technician varchar(50) COLLATE NOCASE,
  TestDate datetime,
  TestTime datetime,
  Operator varchar(50) COLLATE NOCASE,
  OperDate datetime,
  OperTime datetime,
  Checker varchar(50) COLLATE NOCASE,
  CheckDate datetime,
  CheckTime datetime,
  SerialNo varchar(50) COLLATE NOCASE,
  RequestSource varchar(50) COLLATE NOCASE,
  DiagNo int,
  PrintTimes int,
  SickTypeNo int,
  FormComment varchar(500) COLLATE NOCASE,
  zdy1 varchar(200) COLLATE NOCASE,
  zdy2 varchar(200) COLLATE NOCASE,
  zdy3 varchar(200) COLLATE NOCASE,
  zdy4 varchar(200) COLLATE NOCASE,
  zdy5 varchar(200) COLLATE NOCASE,
  inceptdate datetime,
  incepttime datetime,
  incepter varchar(50) COLLATE NOCASE,
  onlinedate datetime,
  onlinetime datetime,
  bmanno int,
  clientno int,
  chargeflag int,
  isReceive int,
  ReceiveMan varchar(50) COLLATE NOCASE,
  ReceiveTime datetime,
  concessionNum varchar(50) COLLATE NOCASE,
  CASENO varchar(50) COLLATE NOCASE,
  Resultprint int,
  resultstatus int,
  testaim varchar(200) COLLATE NOCASE,
  resultprinttimes int,
  paritemname varchar(1000) COLLATE NOCASE,
  clientprint int,
  resultsend int,
  reportsend int,
  zdy6 varchar(200) COLLATE NOCASE,
  zdy7 varchar(200) COLLATE NOCASE,
  zdy8 varchar(200) COLLATE NOCASE,
  zdy9 varchar(200) COLLATE NOCASE,
  zdy10 varchar(200) COLLATE NOCASE,
  CountNodesFormSource varchar(100) COLLATE NOCASE,
  EquipSampleNo varchar(20) COLLATE NOCASE,
  UrgentState varchar(10) COLLATE NOCASE,
  CONSTRAINT PK_ReportForm PRIMARY KEY (ReceiveDate, SectionNo, TestTypeNo, SampleNo)
);
CREATE INDEX IX_ReportForm_Serial ON ReportForm (SerialNo);
CREATE INDEX IX_ReportForm_SampleNo ON ReportForm (SectionNo, TestTypeNo, SampleNo, ReceiveDate);
CREATE INDEX IX_ReportForm_Date ON ReportForm (SectionNo, TestTypeNo, ReceiveDate, SampleNo);

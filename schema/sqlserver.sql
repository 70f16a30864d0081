-- Schema of the LIS database for Microsoft SQL Server (2012 or later).
--
-- Load it with sqlcmd into an empty database whose collation is case-insensitive and uses
-- code page 936 (for example Chinese_PRC_CI_AS), reading the file as UTF-8:
--   sqlcmd -S <server> -U <login> -d <database> -f 65001 -b -i sqlserver.sql
-- (README.md beside this file describes the whole set-up.)
--
--   * The same tables, columns, keys and indexes as sqlite.sql, which the embedded engine
--     uses; a change to one belongs in the other.
--   * Text columns are varchar: the database's code page 936 holds the Chinese texts, and a
--     size counts bytes (a Chinese character takes two). Date-times are datetime, integers
--     int, floating numbers float, flags int, pictures varbinary(max).
--   * There are no foreign-key constraints: the nurse-station side and the laboratory write
--     their rows in their own order.
--   * The procedure P_GetMaxFormNo and the functions GetBarCodeItemList and
--     F_GetBarCodeState come last; the comment at the top of sqlite.sql states what each
--     returns, for both engines.

SET ANSI_NULLS ON;
SET QUOTED_IDENTIFIER ON;
SET NOCOUNT ON;
GO

------------------------------------------------------------------------------------------
-- Lookup tables read at start-up
------------------------------------------------------------------------------------------

CREATE TABLE dbo.Department (
  DeptNo int NOT NULL,
  CName varchar(50),
  ShortCode varchar(20),
  HisOrderCode varchar(50),
  Visible int,
  DispOrder int,
  CONSTRAINT PK_Department PRIMARY KEY (DeptNo)
);

CREATE TABLE dbo.District (
  DistrictNo int NOT NULL,
  CName varchar(50),
  ShortCode varchar(20),
  Visible int,
  DispOrder int,
  CONSTRAINT PK_District PRIMARY KEY (DistrictNo)
);

CREATE TABLE dbo.WardType (
  WardNo int NOT NULL,
  CName varchar(50),
  ShortCode varchar(20),
  Visible int,
  DispOrder int,
  CONSTRAINT PK_WardType PRIMARY KEY (WardNo)
);

-- DoctorNo is the code that NRequestForm.doctor carries; it is compared as a text.
CREATE TABLE dbo.Doctor (
  DoctorNo varchar(20) NOT NULL,
  CName varchar(50),
  ShortCode varchar(20),
  HisOrderCode varchar(50),
  Visible int,
  CONSTRAINT PK_Doctor PRIMARY KEY (DoctorNo)
);

CREATE TABLE dbo.ChargeType (
  ChargeNo int NOT NULL,
  CName varchar(50),
  ShortCode varchar(20),
  Visible int,
  DispOrder int,
  CONSTRAINT PK_ChargeType PRIMARY KEY (ChargeNo)
);

CREATE TABLE dbo.FolkType (
  FolkNo int NOT NULL,
  CName varchar(50),
  ShortCode varchar(20),
  Visible int,
  DispOrder int,
  CONSTRAINT PK_FolkType PRIMARY KEY (FolkNo)
);

-- Age units. CName holds the unit words that the age calculation looks for: 岁, 月, 日, 小时.
CREATE TABLE dbo.AgeUnit (
  AgeUnitNo int NOT NULL,
  CName varchar(20),
  ShortCode varchar(20),
  Visible int,
  DispOrder int,
  CONSTRAINT PK_AgeUnit PRIMARY KEY (AgeUnitNo)
);

CREATE TABLE dbo.GenderType (
  GenderNo int NOT NULL,
  CName varchar(20),
  ShortCode varchar(20),
  Visible int,
  DispOrder int,
  CONSTRAINT PK_GenderType PRIMARY KEY (GenderNo)
);

-- Sick (visit) types; CName is the business name under which the web service fetches a
-- request and the name that the dispense filters list.
CREATE TABLE dbo.SickType (
  SickTypeNo int NOT NULL,
  CName varchar(50),
  ShortCode varchar(20),
  Visible int,
  DispOrder int,
  CONSTRAINT PK_SickType PRIMARY KEY (SickTypeNo)
);

CREATE TABLE dbo.TestType (
  TestTypeNo int NOT NULL,
  TestTypeDesc varchar(50),
  Visible int,
  DispOrder int,
  CONSTRAINT PK_TestType PRIMARY KEY (TestTypeNo)
);

CREATE TABLE dbo.SampleType (
  SampleTypeNo int NOT NULL,
  CName varchar(50),
  ShortCode varchar(20),
  Visible int,
  DispOrder int,
  CONSTRAINT PK_SampleType PRIMARY KEY (SampleTypeNo)
);

-- Sample tubes.
CREATE TABLE dbo.TCuvete (
  Cuveteid int NOT NULL,
  Code varchar(20),
  CName varchar(50),
  ShortName varchar(20),
  ShortCode varchar(20),
  Color varchar(20),
  ColorValue int,
  Capacity int,
  Unit varchar(20),
  WasteCap int,
  Mincapability int,
  IsPrep int,
  Synopsis varchar(200),
  CONSTRAINT PK_TCuvete PRIMARY KEY (Cuveteid)
);

CREATE TABLE dbo.SuperGroup (
  SuperGroupNo int NOT NULL,
  CName varchar(50),
  ShortCode varchar(20),
  Visible int,
  DispOrder int,
  CONSTRAINT PK_SuperGroup PRIMARY KEY (SuperGroupNo)
);

-- Sampling groups: which tube (CubeType) a group of items is drawn into.
CREATE TABLE dbo.SamplingGroup (
  SamplingGroupNo int NOT NULL,
  ShortCode varchar(20),
  SamplingGroupName varchar(50),
  ShortName varchar(20),
  Destination varchar(50),
  SampleTypeNo int,
  SpecialtyType int,
  CubeType int,
  AppCap int,
  DispOrder int,
  Synopsis varchar(200),
  CONSTRAINT PK_SamplingGroup PRIMARY KEY (SamplingGroupNo)
);

-- Specimen states; F_GetBarCodeState returns a StateNo (numbers at the function below).
CREATE TABLE dbo.SampleState (
  StateNo int NOT NULL,
  StateName varchar(20),
  Visible int,
  DispOrder int,
  CONSTRAINT PK_SampleState PRIMARY KEY (StateNo)
);

-- Requesting clients (the hospital itself, community clinics).
CREATE TABLE dbo.CLIENTELE (
  ClIENTNO int NOT NULL,
  CNAME varchar(50),
  ShortCode varchar(20),
  Visible int,
  CONSTRAINT PK_CLIENTELE PRIMARY KEY (ClIENTNO)
);

-- Test items; an item with ISPROFILE 1 is a profile whose members GroupItem lists.
CREATE TABLE dbo.TestItem (
  ItemNo int NOT NULL,
  CName varchar(40),
  EName varchar(40),
  ShortName varchar(20),
  ShortCode varchar(20),
  ISPROFILE int,
  Unit varchar(20),
  Visible int,
  DispOrder int,
  HisOrderCode varchar(50),
  CONSTRAINT PK_TestItem PRIMARY KEY (ItemNo)
);

-- Laboratory sections. SectionType 1 and 3 keep their items in RequestItem, 2 and 4
-- (microbiology) in RequestMicro.
CREATE TABLE dbo.PGroup (
  SectionNo int NOT NULL,
  SuperGroupNo int,
  CName varchar(40),
  ShortName varchar(20),
  ShortCode varchar(20),
  SectionDesc varchar(200),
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
CREATE TABLE dbo.PUser (
  UserNo int NOT NULL,
  CName varchar(50),
  Password varchar(128),
  ShortCode varchar(20),
  Gender varchar(10),
  Birthday datetime,
  Role varchar(50),
  Resume varchar(500),
  Visible int,
  DispOrder int,
  HisOrderCode varchar(50),
  userimage varbinary(max),
  usertype int,
  DeptNo int,
  CONSTRAINT PK_PUser PRIMARY KEY (UserNo)
);

-- Instruments; each belongs to one section.
CREATE TABLE dbo.Equipment (
  EquipNo int NOT NULL,
  CName varchar(50),
  ShortName varchar(20),
  ShortCode varchar(20),
  SectionNo int,
  Visible int,
  CONSTRAINT PK_Equipment PRIMARY KEY (EquipNo)
);

-- The items a section performs, with the default text result of an item.
CREATE TABLE dbo.SectionItem (
  SectionNo int NOT NULL,
  ItemNo int NOT NULL,
  IsDefault int,
  DefaultValue varchar(200),
  WarningTime int,
  CONSTRAINT PK_SectionItem PRIMARY KEY (SectionNo, ItemNo)
);

-- Member items (ItemNo) of a profile item (PItemNo).
CREATE TABLE dbo.GroupItem (
  PItemNo int NOT NULL,
  ItemNo int NOT NULL,
  CONSTRAINT PK_GroupItem PRIMARY KEY (PItemNo, ItemNo)
);

-- Reference ranges. RangeNo orders the ranges of one item: the range correction takes the
-- first matching row in (ItemNo, RangeNo) order, so specific ranges get lower numbers than
-- general ones. The clustered key keeps the rows in that order, which "order by itemno"
-- then returns.
CREATE TABLE dbo.ItemRange (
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
  RefRange varchar(100),
  CONSTRAINT PK_ItemRange PRIMARY KEY (ItemNo, RangeNo)
);

------------------------------------------------------------------------------------------
-- Nodes and their parameters
------------------------------------------------------------------------------------------

CREATE SEQUENCE dbo.NodeDescId AS int START WITH 101 INCREMENT BY 1;
GO

-- Workstation nodes. An insert that gives only nodename numbers the node from the sequence
-- NodeDescId (from 101 on, clear of the hand-made numbers below it).
CREATE TABLE dbo.nodedesc (
  nodeid int NOT NULL CONSTRAINT DF_nodedesc_nodeid DEFAULT (NEXT VALUE FOR dbo.NodeDescId),
  nodename varchar(50) NOT NULL,
  CONSTRAINT PK_nodedesc PRIMARY KEY (nodeid),
  CONSTRAINT UQ_nodedesc_nodename UNIQUE (nodename)
);

-- Node parameters, per module, node (or "ALLNODE") and parameter number.
CREATE TABLE dbo.nursepara (
  ModuleNo int NOT NULL,
  NodeName varchar(50) NOT NULL,
  ParaNo int NOT NULL,
  paravalue varchar(500),
  paradesc varchar(200),
  CONSTRAINT PK_nursepara PRIMARY KEY (ModuleNo, NodeName, ParaNo)
);

-- Address of the LIS web service when no node parameter gives one.
CREATE TABLE dbo.BSInterfaceUrl (
  InterfaceNo int NOT NULL,
  iURL varchar(200),
  CONSTRAINT PK_BSInterfaceUrl PRIMARY KEY (InterfaceNo)
);

-- Counters behind P_GetMaxFormNo (the procedure below). Counter 2 numbers the
-- TempOrder of DispenseEquipResult.
CREATE TABLE dbo.FormNoCounter (
  CounterNo int NOT NULL,
  CounterName varchar(50),
  CounterValue int NOT NULL CONSTRAINT DF_FormNoCounter_CounterValue DEFAULT (0),
  CONSTRAINT PK_FormNoCounter PRIMARY KEY (CounterNo)
);

INSERT INTO dbo.FormNoCounter (CounterNo, CounterName, CounterValue) VALUES (2, 'TempOrder', 0);

------------------------------------------------------------------------------------------
-- Dispensing configuration
------------------------------------------------------------------------------------------

-- Dispense types (dispensing schemes).
CREATE TABLE dbo.Dispenses (
  DispenseTypeNo int NOT NULL,
  DispenseName varchar(50),
  CONSTRAINT PK_Dispenses PRIMARY KEY (DispenseTypeNo)
);

-- The dispense type of a node; one per node.
CREATE TABLE dbo.DispTypeNode (
  nodeid int NOT NULL,
  DispenseTypeNo int NOT NULL,
  CONSTRAINT PK_DispTypeNode PRIMARY KEY (nodeid)
);

-- A dispense target within a dispense type: an instrument (EquipNo > 0) or the manual bench
-- of section -EquipNo (EquipNo < 0). UseTimeMin/UseTimeMax hold a time of day on 1900-01-01.
-- The filter columns list allowed names (not numbers). DispenseTimeMin, DispenseTimeMax and
-- ReceiveTimeMin are times of day as text 'hh:nn:ss'.
CREATE TABLE dbo.DispenseEquip (
  DispenseTypeNo int NOT NULL,
  EquipNo int NOT NULL,
  DispenseOrder int,
  UseTimeMin datetime,
  UseTimeMax datetime,
  SickTypeNo varchar(200),
  TestTypeNo varchar(200),
  SamplingGroupNo varchar(200),
  SampleTypeNo varchar(200),
  SampleNoRule varchar(50),
  TestTimes int,
  LastTestDate datetime,
  DispenseDateMin int,
  DispenseDateMax int,
  DispenseTimeMin varchar(8),
  DispenseTimeMax varchar(8),
  ReceiveDateMin int,
  ReceiveTimeMin varchar(8),
  autowrite int,
  DispenseMemo varchar(200),
  CONSTRAINT PK_DispenseEquip PRIMARY KEY (DispenseTypeNo, EquipNo)
);

-- The items a target performs within a dispense type; DispOrder ranks the targets of an
-- item (NULL: unranked).
CREATE TABLE dbo.DispenseEquipItem (
  DispenseTypeNo int NOT NULL,
  EquipNo int NOT NULL,
  ItemNo int NOT NULL,
  DispOrder int,
  CONSTRAINT PK_DispenseEquipItem PRIMARY KEY (DispenseTypeNo, EquipNo, ItemNo)
);
CREATE INDEX IX_DispenseEquipItem_Item ON dbo.DispenseEquipItem (DispenseTypeNo, ItemNo);

-- Item rules: an item goes to one fixed target while the rule's window and filters match.
CREATE TABLE dbo.DispenseItem (
  DispenseTypeNo int NOT NULL,
  ItemNo int NOT NULL,
  EquipNo int NOT NULL,
  DispenseOrder int,
  UseTimeMin datetime,
  UseTimeMax datetime,
  SickTypeNo varchar(200),
  TestTypeNo varchar(200),
  SamplingGroupNo varchar(200),
  SampleTypeNo varchar(200),
  CONSTRAINT PK_DispenseItem PRIMARY KEY (DispenseTypeNo, ItemNo, EquipNo)
);

------------------------------------------------------------------------------------------
-- Dispense results
------------------------------------------------------------------------------------------

-- One row per sample and target: the instrument sample number. TempOrder comes from
-- counter 2 of P_GetMaxFormNo; CombinationField ('yyyymmdd:section:sampleno:1') is the
-- laboratory key the number occupies. Both are unique: an insert that collides with a row
-- another workstation wrote meanwhile fails, and the engine numbers again.
CREATE TABLE dbo.DispenseEquipResult (
  TempOrder int NOT NULL,
  EquipNo int,
  sampleno varchar(30),
  SampleNoRule varchar(50),
  DispenseTime datetime,
  DispenseTypeNo int,
  DispenseUserNo int,
  autowritestatus int,
  CombinationField varchar(60),
  EquipSampleNo varchar(20),
  CONSTRAINT PK_DispenseEquipResult PRIMARY KEY (TempOrder),
  CONSTRAINT UQ_DispenseEquipResult_Combination UNIQUE (CombinationField)
);
CREATE INDEX IX_DispenseEquipResult_Time ON dbo.DispenseEquipResult (DispenseTime);
-- The search for a target's highest sample number reads its results of a period from this
-- index alone: the number, and the key that finds the item rows.
CREATE INDEX IX_DispenseEquipResult_Equip ON dbo.DispenseEquipResult (EquipNo, DispenseTime, sampleno, TempOrder);

-- One row per dispensed item, under its DispenseEquipResult row. No key: an item offered
-- again while the laboratory has not received it may be recorded a second time.
CREATE TABLE dbo.DispenseItemResult (
  TempOrder int NOT NULL,
  SerialOrder varchar(30),
  SerialNo varchar(50) NOT NULL,
  ItemNo int NOT NULL,
  DispenseBatch varchar(20)
);
CREATE CLUSTERED INDEX IX_DispenseItemResult_TempOrder ON dbo.DispenseItemResult (TempOrder);
CREATE INDEX IX_DispenseItemResult_Serial ON dbo.DispenseItemResult (SerialNo, ItemNo);
-- The items of one test item: the result window's item list joins a barcode's items to
-- the rows of the same barcode and item through it, and its item filter reads the barcodes
-- of an item from it alone.
CREATE INDEX IX_DispenseItemResult_Item ON dbo.DispenseItemResult (ItemNo, SerialNo);

------------------------------------------------------------------------------------------
-- Requests of the ordering side (one form per barcode, its ordered items)
------------------------------------------------------------------------------------------

CREATE TABLE dbo.NRequestForm (
  SerialNo varchar(50) NOT NULL,
  ReceiveFlag int CONSTRAINT DF_NRequestForm_ReceiveFlag DEFAULT (0),
  StatusNo int,
  SampleTypeNo int,
  PatNo varchar(30),
  CName varchar(50),
  GenderNo int,
  Birthday datetime,
  Age varchar(20),
  AgeUnitNo int,
  FolkNo int,
  DistrictNo int,
  WardNo int,
  Bed varchar(20),
  DeptNo int,
  DiagNo int,
  ChargeNo int,
  Charge float,
  Collecter varchar(50),
  CollectDate datetime,
  CollectTime datetime,
  Operator varchar(50),
  OperDate datetime,
  OperTime datetime,
  FormMemo varchar(500),
  FormComment varchar(500),
  RequestSource varchar(50),
  Artificerorder varchar(50),
  sickorder varchar(50),
  chargeflag int,
  jztype int,
  zdy4 varchar(200),
  zdy1 varchar(200),
  zdy2 varchar(200),
  zdy3 varchar(200),
  zdy5 varchar(200),
  FlagDateDelete int,
  TestTypeNo int,
  Nurseflag varchar(10),
  Refuseopinion varchar(200),
  Refusereason varchar(200),
  Signer varchar(50),
  Signflag int,
  Signintime datetime,
  SamplingGroupNo int,
  ItemNameList varchar(1000),
  PrintCount int,
  PrintInfo varchar(200),
  SampleCap varchar(50),
  IsPrep int,
  IsAffirm int,
  IsSampling int,
  IsSend int,
  isByHand int,
  doctor varchar(20),
  CollecterID varchar(20),
  OldSerialNo varchar(50),
  jytype int,
  ExecDeptNo int,
  incepter varchar(50),
  inceptDate datetime,
  inceptTime datetime,
  SerialScanTime datetime,
  clientno int,
  zdy6 varchar(200),
  zdy7 varchar(200),
  zdy8 varchar(200),
  zdy9 varchar(200),
  zdy10 varchar(200),
  CountNodesFormSource varchar(100),
  UrgentState varchar(10),
  DispenseFlag int,
  HisAffirm int,
  IsSendMsg int,
  CONSTRAINT PK_NRequestForm PRIMARY KEY (SerialNo)
);

-- ParItemNo is the ordered item (possibly a profile); itemno orders the items of a barcode
-- (the demo data repeats ParItemNo there).
CREATE TABLE dbo.NRequestItem (
  SerialNo varchar(50) NOT NULL,
  ParItemNo int NOT NULL,
  OrderNo varchar(50),
  sampletypeno int,
  receiveflag int CONSTRAINT DF_NRequestItem_receiveflag DEFAULT (0),
  barcode varchar(50),
  itemno int,
  FlagDateDelete int,
  ItemDate datetime,
  SerialNoParent varchar(50),
  zdy1 varchar(200),
  zdy2 varchar(200),
  zdy3 varchar(200),
  zdy4 varchar(200),
  zdy5 varchar(200),
  Samplinggroupno int,
  OldSerialNo varchar(50),
  CountNodesItemSource varchar(100),
  ItemDispenseFlag int,
  CONSTRAINT PK_NRequestItem PRIMARY KEY (SerialNo, ParItemNo)
);

-- The nurse station's own copies of requests not yet taken over by the LIS: the demo web
-- service moves a barcode's rows from here into NRequestForm and NRequestItem. Same columns
-- as those two tables.
CREATE TABLE dbo.NurseStationForm (
  SerialNo varchar(50) NOT NULL,
  ReceiveFlag int CONSTRAINT DF_NurseStationForm_ReceiveFlag DEFAULT (0),
  StatusNo int,
  SampleTypeNo int,
  PatNo varchar(30),
  CName varchar(50),
  GenderNo int,
  Birthday datetime,
  Age varchar(20),
  AgeUnitNo int,
  FolkNo int,
  DistrictNo int,
  WardNo int,
  Bed varchar(20),
  DeptNo int,
  DiagNo int,
  ChargeNo int,
  Charge float,
  Collecter varchar(50),
  CollectDate datetime,
  CollectTime datetime,
  Operator varchar(50),
  OperDate datetime,
  OperTime datetime,
  FormMemo varchar(500),
  FormComment varchar(500),
  RequestSource varchar(50),
  Artificerorder varchar(50),
  sickorder varchar(50),
  chargeflag int,
  jztype int,
  zdy4 varchar(200),
  zdy1 varchar(200),
  zdy2 varchar(200),
  zdy3 varchar(200),
  zdy5 varchar(200),
  FlagDateDelete int,
  TestTypeNo int,
  Nurseflag varchar(10),
  Refuseopinion varchar(200),
  Refusereason varchar(200),
  Signer varchar(50),
  Signflag int,
  Signintime datetime,
  SamplingGroupNo int,
  ItemNameList varchar(1000),
  PrintCount int,
  PrintInfo varchar(200),
  SampleCap varchar(50),
  IsPrep int,
  IsAffirm int,
  IsSampling int,
  IsSend int,
  isByHand int,
  doctor varchar(20),
  CollecterID varchar(20),
  OldSerialNo varchar(50),
  jytype int,
  ExecDeptNo int,
  incepter varchar(50),
  inceptDate datetime,
  inceptTime datetime,
  SerialScanTime datetime,
  clientno int,
  zdy6 varchar(200),
  zdy7 varchar(200),
  zdy8 varchar(200),
  zdy9 varchar(200),
  zdy10 varchar(200),
  CountNodesFormSource varchar(100),
  UrgentState varchar(10),
  DispenseFlag int,
  HisAffirm int,
  IsSendMsg int,
  CONSTRAINT PK_NurseStationForm PRIMARY KEY (SerialNo)
);

CREATE TABLE dbo.NurseStationItem (
  SerialNo varchar(50) NOT NULL,
  ParItemNo int NOT NULL,
  OrderNo varchar(50),
  sampletypeno int,
  receiveflag int CONSTRAINT DF_NurseStationItem_receiveflag DEFAULT (0),
  barcode varchar(50),
  itemno int,
  FlagDateDelete int,
  ItemDate datetime,
  SerialNoParent varchar(50),
  zdy1 varchar(200),
  zdy2 varchar(200),
  zdy3 varchar(200),
  zdy4 varchar(200),
  zdy5 varchar(200),
  Samplinggroupno int,
  OldSerialNo varchar(50),
  CountNodesItemSource varchar(100),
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
CREATE TABLE dbo.RequestForm (
  ReceiveDate datetime NOT NULL,
  SectionNo int NOT NULL,
  TestTypeNo int NOT NULL,
  SampleNo varchar(30) NOT NULL,
  StatusNo int,
  SampleTypeNo int,
  PatNo varchar(30),
  CName varchar(50),
  GenderNo int,
  Birthday datetime,
  Age float,
  AgeUnitNo int,
  FolkNo int,
  DistrictNo int,
  WardNo int,
  Bed varchar(20),
  DeptNo int,
  Doctor varchar(50),
  ChargeNo int,
  Charge float,
  Collecter varchar(50),
  CollectDate datetime,
  CollectTime datetime,
  FormMemo varchar(500),
  Technician varchar(50),
  TestDate datetime,
  TestTime datetime,
  Operator varchar(50),
  OperDate datetime,
  OperTime datetime,
  Checker varchar(50),
  CheckDate datetime,
  CheckTime datetime,
  SerialNo varchar(50),
  RequestSource varchar(50),
  DiagNo int,
  PrintTimes int,
  SickTypeNo int,
  FormComment varchar(500),
  zdy1 varchar(200),
  zdy2 varchar(200),
  zdy3 varchar(200),
  zdy4 varchar(200),
  zdy5 varchar(200),
  inceptdate datetime,
  incepttime datetime,
  incepter varchar(50),
  onlinedate datetime,
  onlinetime datetime,
  bmanno int,
  clientno int,
  chargeflag int,
  isReceive int,
  ReceiveMan varchar(50),
  ReceiveTime datetime,
  concessionNum varchar(50),
  CASENO varchar(50),
  Resultprint int,
  resultstatus int,
  testaim varchar(200),
  resultprinttimes int,
  paritemname varchar(1000),
  clientprint int,
  resultsend int,
  reportsend int,
  zdy6 varchar(200),
  zdy7 varchar(200),
  zdy8 varchar(200),
  zdy9 varchar(200),
  zdy10 varchar(200),
  CountNodesFormSource varchar(100),
  EquipSampleNo varchar(20),
  UrgentState varchar(10),
  CONSTRAINT PK_RequestForm PRIMARY KEY (ReceiveDate, SectionNo, TestTypeNo, SampleNo)
);
CREATE INDEX IX_RequestForm_Serial ON dbo.RequestForm (SerialNo);
CREATE INDEX IX_RequestForm_SampleNo ON dbo.RequestForm (SectionNo, TestTypeNo, SampleNo, ReceiveDate);
CREATE INDEX IX_RequestForm_Date ON dbo.RequestForm (SectionNo, TestTypeNo, ReceiveDate, SampleNo);

CREATE TABLE dbo.RequestItem (
  ReceiveDate datetime NOT NULL,
  SectionNo int NOT NULL,
  TestTypeNo int NOT NULL,
  SampleNo varchar(30) NOT NULL,
  ParItemNo int,
  ItemNo int NOT NULL,
  OriginalValue float,
  ReportValue float,
  OriginalDesc varchar(500),
  ReportDesc varchar(500),
  StatusNo int,
  RefRange varchar(100),
  EquipNo int,
  Modified int,
  ItemDate datetime,
  ItemTime datetime,
  IsMatch int,
  ResultStatus varchar(10),
  HisValue varchar(100),
  HisComp varchar(100),
  isReceive int,
  CountNodesItemSource varchar(100),
  zdy1 varchar(200),
  zdy2 varchar(200),
  zdy3 varchar(200),
  zdy4 varchar(200),
  zdy5 varchar(200),
  CONSTRAINT PK_RequestItem PRIMARY KEY (ReceiveDate, SectionNo, TestTypeNo, SampleNo, ItemNo)
);

-- Microbiology items. No key beyond the sample: writing a sample again adds its rows again.
CREATE TABLE dbo.RequestMicro (
  ReceiveDate datetime NOT NULL,
  SectionNo int NOT NULL,
  TestTypeNo int NOT NULL,
  SampleNo varchar(30) NOT NULL,
  ResultNo int,
  ItemNo int,
  DescNo int,
  MicroNo int,
  MicroDesc varchar(500),
  AntiNo int,
  Suscept varchar(50),
  SusQuan varchar(50),
  SusDesc varchar(200),
  RefRange varchar(100),
  ItemDate datetime,
  ItemTime datetime,
  ItemDesc varchar(500),
  EquipNo int,
  Modified int,
  IsMatch int,
  CheckType int,
  isReceive int,
  zdy1 varchar(200),
  zdy2 varchar(200),
  zdy3 varchar(200),
  zdy4 varchar(200),
  zdy5 varchar(200)
);
CREATE CLUSTERED INDEX IX_RequestMicro_Sample ON dbo.RequestMicro (ReceiveDate, SectionNo, TestTypeNo, SampleNo);

-- Reported (audited) samples: the columns of RequestForm, so that an audit can copy a row.
CREATE TABLE dbo.ReportForm (
  ReceiveDate datetime NOT NULL,
  SectionNo int NOT NULL,
  TestTypeNo int NOT NULL,
  SampleNo varchar(30) NOT NULL,
  StatusNo int,
  SampleTypeNo int,
  PatNo varchar(30),
  CName varchar(50),
  GenderNo int,
  Birthday datetime,
  Age float,
  AgeUnitNo int,
  FolkNo int,
  DistrictNo int,
  WardNo int,
  Bed varchar(20),
  DeptNo int,
  Doctor varchar(50),
  ChargeNo int,
  Charge float,
  Collecter varchar(50),
  CollectDate datetime,
  CollectTime datetime,
  FormMemo varchar(500),
  Technician varchar(50),
  TestDate datetime,
  TestTime datetime,
  Operator varchar(50),
  OperDate datetime,
  OperTime datetime,
  Checker varchar(50),
  CheckDate datetime,
  CheckTime datetime,
  SerialNo varchar(50),
  RequestSource varchar(50),
  DiagNo int,
  PrintTimes int,
  SickTypeNo int,
  FormComment varchar(500),
  zdy1 varchar(200),
  zdy2 varchar(200),
  zdy3 varchar(200),
  zdy4 varchar(200),
  zdy5 varchar(200),
  inceptdate datetime,
  incepttime datetime,
  incepter varchar(50),
  onlinedate datetime,
  onlinetime datetime,
  bmanno int,
  clientno int,
  chargeflag int,
  isReceive int,
  ReceiveMan varchar(50),
  ReceiveTime datetime,
  concessionNum varchar(50),
  CASENO varchar(50),
  Resultprint int,
  resultstatus int,
  testaim varchar(200),
  resultprinttimes int,
  paritemname varchar(1000),
  clientprint int,
  resultsend int,
  reportsend int,
  zdy6 varchar(200),
  zdy7 varchar(200),
  zdy8 varchar(200),
  zdy9 varchar(200),
  zdy10 varchar(200),
  CountNodesFormSource varchar(100),
  EquipSampleNo varchar(20),
  UrgentState varchar(10),
  CONSTRAINT PK_ReportForm PRIMARY KEY (ReceiveDate, SectionNo, TestTypeNo, SampleNo)
);
CREATE INDEX IX_ReportForm_Serial ON dbo.ReportForm (SerialNo);
CREATE INDEX IX_ReportForm_SampleNo ON dbo.ReportForm (SectionNo, TestTypeNo, SampleNo, ReceiveDate);
CREATE INDEX IX_ReportForm_Date ON dbo.ReportForm (SectionNo, TestTypeNo, ReceiveDate, SampleNo);
GO

------------------------------------------------------------------------------------------
-- Database objects
------------------------------------------------------------------------------------------

-- exec P_GetMaxFormNo @CounterNo, @MaxNo out
-- Adds 1 to the counter @CounterNo of FormNoCounter and returns the new value in @MaxNo; a
-- missing counter is created with the value 1. The single UPDATE reads and advances the
-- counter under its row lock, so no two callers ever receive the same value. Counter 2
-- hands out the TempOrder of DispenseEquipResult. Returns no result set.
CREATE PROCEDURE dbo.P_GetMaxFormNo
  @CounterNo int,
  @MaxNo int OUTPUT
AS
BEGIN
  SET NOCOUNT ON;
  SET @MaxNo = NULL;
  UPDATE dbo.FormNoCounter
     SET @MaxNo = CounterValue = CounterValue + 1
   WHERE CounterNo = @CounterNo;
  IF @@ROWCOUNT = 0
  BEGIN
    BEGIN TRY
      INSERT INTO dbo.FormNoCounter (CounterNo, CounterValue) VALUES (@CounterNo, 1);
      SET @MaxNo = 1;
    END TRY
    BEGIN CATCH
      -- Another caller created the counter between our update and our insert: count on it.
      IF ERROR_NUMBER() NOT IN (2601, 2627)
      BEGIN
        THROW;
      END
      UPDATE dbo.FormNoCounter
         SET @MaxNo = CounterValue = CounterValue + 1
       WHERE CounterNo = @CounterNo;
    END CATCH
  END
END
GO

-- dbo.GetBarCodeItemList(@SerialNo, @ListKind)
-- The barcode's ordered items in ascending ParItemNo, joined by ",": with @ListKind '0' the
-- item names (the number where TestItem has no name), otherwise the item numbers. The empty
-- text when the barcode has no items; at most 1000 characters.
CREATE FUNCTION dbo.GetBarCodeItemList (@SerialNo varchar(50), @ListKind varchar(10))
RETURNS varchar(1000)
AS
BEGIN
  DECLARE @List varchar(max);
  SET @List = STUFF((
      SELECT ',' + CASE WHEN @ListKind = '0' AND t.CName IS NOT NULL THEN t.CName
                        ELSE CAST(i.ParItemNo AS varchar(12)) END
        FROM dbo.NRequestItem i
        LEFT JOIN dbo.TestItem t ON t.ItemNo = i.ParItemNo
       WHERE i.SerialNo = @SerialNo
       ORDER BY i.ParItemNo
         FOR XML PATH(''), TYPE).value('.', 'varchar(max)'), 1, 1, '');
  RETURN ISNULL(LEFT(@List, 1000), '');
END
GO

-- dbo.F_GetBarCodeState(@SerialNo)
-- The specimen state, a StateNo of SampleState: 7 reported (a ReportForm row has the
-- barcode), 6 received by the laboratory, 8 refused (Signflag 2), 4 fully dispensed,
-- 3 partly dispensed, 5 dispense cancelled, 2 signed in, 1 not signed in; the first that
-- holds wins. NULL when no NRequestForm row has the barcode.
CREATE FUNCTION dbo.F_GetBarCodeState (@SerialNo varchar(50))
RETURNS int
AS
BEGIN
  DECLARE @State int;
  SELECT @State =
         CASE WHEN EXISTS (SELECT 1 FROM dbo.ReportForm r WHERE r.SerialNo = f.SerialNo) THEN 7
              WHEN f.ReceiveFlag = 1 THEN 6
              WHEN f.Signflag = 2 THEN 8
              WHEN f.DispenseFlag = 1 THEN 4
              WHEN f.DispenseFlag = 2 THEN 3
              WHEN f.DispenseFlag = 3 THEN 5
              WHEN f.Signflag = 1 THEN 2
              ELSE 1 END
    FROM dbo.NRequestForm f
   WHERE f.SerialNo = @SerialNo;
  RETURN @State;
END
GO

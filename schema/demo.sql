-- Demo data of the LIS database. Plain INSERT statements with literal values only, so that
-- the same file loads into SQLite (after sqlite.sql) and into SQL Server (after
-- sqlserver.sql). Date-times are written 'yyyy-mm-dd hh:nn:ss.zzz'; a time of day alone
-- stands on 1900-01-01.
--
-- What the demo shows (node DEMO and every node without its own row use dispense type 1):
--   1001  肝功能 has one candidate (生化A): single candidate; 肾功能 follows it to 生化A.
--   1002  电解质 goes to the instrument its item ranks first (生化B): item order;
--         肾功能 has only unranked candidates and goes to 生化A: instrument order.
--   1003  急诊: 葡萄糖 by its item rule to 急诊生化; 肝功能 follows it there, although
--         生化A ranks first.
--   1004  乙肝表面抗原 by its item rule to 免疫; 促甲状腺激素 and 甲胎蛋白 single, same number.
--   1005  住院 child: 血常规 to 血球; 血沉 by its rule to the manual bench of 临检组.
--   1006  门诊: 血沉 has no rule match and no candidate: the staff are asked to place it.
--   1007  尿常规 to 尿液 (not written automatically); 涂片镜检 to the microbiology bench.
--   1008  血培养 to 血培养仪, written into RequestMicro.
--   1009  体检: 肝功能 single to 生化A; 肾功能 and 电解质 follow; 钾 (in both) is saved once.
--   1010  肌酐 belongs to dispense type 2 only: the sample ends partly dispensed.
--   1011  肌酐 alone: "急诊分发分发项目，本科室不能分发!".
--   1012  红细胞计数 is configured nowhere: "没有分发项目，本科室不能分发!".
--   1000  reported already (cannot be signed, dispensed or cancelled); 1013 refused (Signflag
--   2); 1014 retrieved but not yet signed in. 2001 to 2012 wait in the nurse-station tables
--   until they are signed in.

------------------------------------------------------------------------------------------
-- Lookups
------------------------------------------------------------------------------------------

INSERT INTO Department (DeptNo, CName, ShortCode, HisOrderCode, Visible, DispOrder) VALUES
  (1, '内科', 'NK', 'H01', 1, 1),
  (2, '外科', 'WK', 'H02', 1, 2),
  (3, '儿科', 'EK', 'H03', 1, 3),
  (4, '妇产科', 'FCK', 'H04', 1, 4),
  (5, '急诊科', 'JZK', 'H05', 1, 5),
  (6, '体检中心', 'TJZX', 'H06', 1, 6),
  (7, '检验科', 'JYK', 'H07', 1, 7);

INSERT INTO District (DistrictNo, CName, ShortCode, Visible, DispOrder) VALUES
  (1, '门诊部', 'MZB', 1, 1),
  (2, '住院部东区', 'ZYBDQ', 1, 2),
  (3, '住院部西区', 'ZYBXQ', 1, 3);

INSERT INTO WardType (WardNo, CName, ShortCode, Visible, DispOrder) VALUES
  (1, '普通病房', 'PTBF', 1, 1),
  (2, '重症监护病房', 'ZZJHBF', 1, 2),
  (3, '隔离病房', 'GLBF', 1, 3);

INSERT INTO Doctor (DoctorNo, CName, ShortCode, HisOrderCode, Visible) VALUES
  ('D01', '张明', 'ZM', 'H1001', 1),
  ('D02', '刘芳', 'LF', 'H1002', 1),
  ('D03', '陈强', 'CQ', 'H1003', 1),
  ('D04', '赵丽', 'ZL', 'H1004', 0);

INSERT INTO ChargeType (ChargeNo, CName, ShortCode, Visible, DispOrder) VALUES
  (1, '自费', 'ZF', 1, 1),
  (2, '医保', 'YB', 1, 2),
  (3, '新农合', 'XNH', 1, 3);

INSERT INTO FolkType (FolkNo, CName, ShortCode, Visible, DispOrder) VALUES
  (1, '汉族', 'HANZ', 1, 1),
  (2, '回族', 'HUIZ', 1, 2),
  (3, '满族', 'MANZ', 1, 3),
  (4, '蒙古族', 'MGZ', 1, 4),
  (5, '壮族', 'ZHZ', 1, 5);

INSERT INTO AgeUnit (AgeUnitNo, CName, ShortCode, Visible, DispOrder) VALUES
  (1, '岁', 'S', 1, 1),
  (2, '月', 'Y', 1, 2),
  (3, '日', 'R', 1, 3),
  (4, '小时', 'XS', 1, 4);

INSERT INTO GenderType (GenderNo, CName, ShortCode, Visible, DispOrder) VALUES
  (1, '男', 'NAN', 1, 1),
  (2, '女', 'NV', 1, 2),
  (3, '未知', 'WZ', 1, 3);

INSERT INTO SickType (SickTypeNo, CName, ShortCode, Visible, DispOrder) VALUES
  (1, '住院', 'ZY', 1, 1),
  (2, '门诊', 'MZ', 1, 2),
  (3, '体检', 'TJ', 1, 3),
  (4, '急诊', 'JZ', 1, 4);

INSERT INTO TestType (TestTypeNo, TestTypeDesc, Visible, DispOrder) VALUES
  (1, '常规', 1, 1),
  (2, '急诊', 1, 2);

INSERT INTO SampleType (SampleTypeNo, CName, ShortCode, Visible, DispOrder) VALUES
  (1, '血清', 'XQ', 1, 1),
  (2, '全血', 'QX', 1, 2),
  (3, '尿液', 'NY', 1, 3),
  (4, '痰液', 'TY', 1, 4),
  (5, '血浆', 'XJ', 1, 5);

-- ColorValue is the colour as the windows draw it (blue-green-red, red = 255).
INSERT INTO TCuvete (Cuveteid, Code, CName, ShortName, ShortCode, Color, ColorValue, Capacity,
                     Unit, WasteCap, Mincapability, IsPrep, Synopsis) VALUES
  (1, 'R', '红帽管', '红管', 'HG', '红色', 255, 5, 'ml', 0, 2, 0, '不抗凝，分离血清'),
  (2, 'P', '紫帽管', '紫管', 'ZG', '紫色', 8388736, 2, 'ml', 0, 1, 0, 'EDTA抗凝全血'),
  (3, 'Y', '黄帽管', '黄管', 'HUG', '黄色', 65535, 5, 'ml', 0, 2, 0, '促凝分离胶管'),
  (4, 'U', '尿杯', '尿杯', 'NB', '白色', 16777215, 10, 'ml', 0, 5, 0, '清洁中段尿'),
  (5, 'S', '痰杯', '痰杯', 'TB', '白色', 16777215, 5, 'ml', 0, 1, 0, '深部咳痰'),
  (6, 'B', '血培养瓶', '培养瓶', 'PYP', '绿色', 32768, 10, 'ml', 0, 8, 0, '需氧瓶');

INSERT INTO SuperGroup (SuperGroupNo, CName, ShortCode, Visible, DispOrder) VALUES
  (1, '临床检验', 'LCJY', 1, 1),
  (2, '微生物检验', 'WSWJY', 1, 2);

INSERT INTO SamplingGroup (SamplingGroupNo, ShortCode, SamplingGroupName, ShortName, Destination,
                           SampleTypeNo, SpecialtyType, CubeType, AppCap, DispOrder, Synopsis) VALUES
  (1, 'SHZH', '生化组合', '生化', '生化组', 1, 1, 3, 3, 1, '空腹采血'),
  (2, 'XCG', '血常规组', '血常规', '临检组', 2, 1, 2, 2, 2, NULL),
  (3, 'NY', '尿液组', '尿液', '临检组', 3, 1, 4, 10, 3, '晨尿为佳'),
  (4, 'MYZH', '免疫组合', '免疫', '免疫组', 1, 1, 1, 3, 4, NULL),
  (5, 'XPY', '血培养组', '血培养', '微生物组', 2, 2, 6, 10, 5, '寒战高热时采血'),
  (6, 'TPY', '痰培养组', '痰培养', '微生物组', 4, 2, 5, 2, 6, '清水漱口后咳痰');

INSERT INTO SampleState (StateNo, StateName, Visible, DispOrder) VALUES
  (1, '未签收', 1, 1),
  (2, '已签收', 1, 2),
  (3, '部分分发', 1, 3),
  (4, '已分发', 1, 4),
  (5, '已取消分发', 1, 5),
  (6, '已核收', 1, 6),
  (7, '已审核', 1, 7),
  (8, '拒收', 1, 8);

INSERT INTO CLIENTELE (ClIENTNO, CNAME, ShortCode, Visible) VALUES
  (1, '本院', 'BY', 1),
  (2, '城东社区卫生服务中心', 'CDSQ', 1);

-- Users. Password stays NULL: it holds a hash set by the user administration.
INSERT INTO PUser (UserNo, CName, Password, ShortCode, Gender, Birthday, Role, Resume, Visible,
                   DispOrder, HisOrderCode, userimage, usertype, DeptNo) VALUES
  (1, '系统管理员', NULL, 'XTGLY', NULL, NULL, '管理员', NULL, 1, 1, NULL, NULL, 0, 7),
  (2, '王检验', NULL, 'WJY', '女', '1985-04-16 00:00:00.000', '检验师', NULL, 1, 2, 'E2001', NULL, 1, 7),
  (3, '李护士', NULL, 'LHS', '女', '1990-09-02 00:00:00.000', '护士', NULL, 1, 3, 'E3001', NULL, 2, 1),
  (4, '孙退休', NULL, 'STX', '男', '1955-01-20 00:00:00.000', '检验师', NULL, 0, 4, NULL, NULL, 1, 7);

------------------------------------------------------------------------------------------
-- Test items, profiles, sections, instruments, reference ranges
------------------------------------------------------------------------------------------

INSERT INTO TestItem (ItemNo, CName, EName, ShortName, ShortCode, ISPROFILE, Unit, Visible,
                      DispOrder, HisOrderCode) VALUES
  (1, '谷丙转氨酶', 'ALT', 'ALT', 'GBZAM', 0, 'U/L', 1, 1, NULL),
  (2, '谷草转氨酶', 'AST', 'AST', 'GCZAM', 0, 'U/L', 1, 2, NULL),
  (3, '总胆红素', 'TBIL', 'TBIL', 'ZDHS', 0, 'μmol/L', 1, 3, NULL),
  (4, '葡萄糖', 'GLU', 'GLU', 'PTT', 0, 'mmol/L', 1, 4, 'H0004'),
  (5, '肌酐', 'CREA', 'CREA', 'JG', 0, 'μmol/L', 1, 5, 'H0005'),
  (6, '尿素', 'UREA', 'UREA', 'NS', 0, 'mmol/L', 1, 6, NULL),
  (7, '钾', 'K', 'K', 'J', 0, 'mmol/L', 1, 7, NULL),
  (8, '钠', 'NA', 'NA', 'N', 0, 'mmol/L', 1, 8, NULL),
  (9, '乙肝表面抗原', 'HBsAg', 'HBsAg', 'YGBMKY', 0, 'IU/mL', 1, 9, 'H0009'),
  (10, '促甲状腺激素', 'TSH', 'TSH', 'CJZXJS', 0, 'mIU/L', 1, 10, 'H0010'),
  (11, '甲胎蛋白', 'AFP', 'AFP', 'JTDB', 0, 'ng/mL', 1, 11, 'H0011'),
  (12, '白细胞计数', 'WBC', 'WBC', 'BXBJS', 0, '10^9/L', 1, 12, NULL),
  (13, '红细胞计数', 'RBC', 'RBC', 'HXBJS', 0, '10^12/L', 1, 13, 'H0013'),
  (14, '血红蛋白', 'HGB', 'HGB', 'XHDB', 0, 'g/L', 1, 14, NULL),
  (15, '血小板计数', 'PLT', 'PLT', 'XXBJS', 0, '10^9/L', 1, 15, NULL),
  (16, '尿常规', 'URINE', '尿常规', 'NCG', 0, NULL, 1, 16, 'H0016'),
  (17, '血培养', 'BC', '血培养', 'XPY', 0, NULL, 1, 17, 'H0017'),
  (18, '痰培养', 'SC', '痰培养', 'TPY', 0, NULL, 1, 18, 'H0018'),
  (19, '血沉', 'ESR', 'ESR', 'XC', 0, 'mm/h', 1, 19, 'H0019'),
  (20, '涂片镜检', 'SMEAR', '涂片', 'TPJJ', 0, NULL, 1, 20, 'H0020'),
  (101, '肝功能', 'LFT', '肝功', 'GGN', 1, NULL, 1, 101, 'H0101'),
  (102, '肾功能', 'RFT', '肾功', 'SGN', 1, NULL, 1, 102, 'H0102'),
  (103, '电解质', 'ELEC', '电解质', 'DJZ', 1, NULL, 1, 103, 'H0103'),
  (104, '血常规', 'CBC', '血常规', 'XCG', 1, NULL, 1, 104, 'H0104');

-- 钾 (7) is a member of both 肾功能 and 电解质.
INSERT INTO GroupItem (PItemNo, ItemNo) VALUES
  (101, 1), (101, 2), (101, 3),
  (102, 5), (102, 6), (102, 7),
  (103, 7), (103, 8),
  (104, 12), (104, 13), (104, 14), (104, 15);

-- Sections; 微生物组 keeps its items in RequestMicro (SectionType 2).
INSERT INTO PGroup (SectionNo, SuperGroupNo, CName, ShortName, ShortCode, SectionDesc, SectionType,
                    Visible, DispOrder, onlinetime, KeyDispOrder, dummygroup, uniontype) VALUES
  (1, 1, '生化组', '生化', 'SHZ', '生化检验', 1, 1, 1, NULL, 1, 0, 0),
  (2, 1, '免疫组', '免疫', 'MYZ', '免疫检验', 1, 1, 2, NULL, 2, 0, 0),
  (3, 1, '临检组', '临检', 'LJZ', '血液与体液检验', 1, 1, 3, NULL, 3, 0, 0),
  (4, 2, '微生物组', '微生物', 'WSWZ', '细菌培养与鉴定', 2, 1, 4, NULL, 4, 0, 0),
  (5, 1, '急诊组', '急诊', 'JZZ', '急诊检验', 3, 1, 5, NULL, 5, 0, 0);

INSERT INTO Equipment (EquipNo, CName, ShortName, ShortCode, SectionNo, Visible) VALUES
  (1, '生化分析仪A', '生化A', 'SHA', 1, 1),
  (2, '生化分析仪B', '生化B', 'SHB', 1, 1),
  (3, '免疫分析仪', '免疫', 'MYY', 2, 1),
  (4, '血细胞分析仪', '血球', 'XQY', 3, 1),
  (5, '尿液分析仪', '尿液', 'NYY', 3, 1),
  (6, '血培养仪', '血培养', 'XPYY', 4, 1),
  (7, '急诊生化仪', '急诊生化', 'JZSH', 5, 1),
  (8, '旧生化分析仪', '旧生化', 'JSH', 1, 0);

INSERT INTO SectionItem (SectionNo, ItemNo, IsDefault, DefaultValue, WarningTime) VALUES
  (1, 1, 0, NULL, 120), (1, 2, 0, NULL, 120), (1, 3, 0, NULL, 120), (1, 4, 0, NULL, 120),
  (1, 5, 0, NULL, 120), (1, 6, 0, NULL, 120), (1, 7, 0, NULL, 120), (1, 8, 0, NULL, 120),
  (1, 101, 0, NULL, 120), (1, 102, 0, NULL, 120), (1, 103, 0, NULL, 120),
  (2, 9, 0, NULL, 240), (2, 10, 0, NULL, 240), (2, 11, 0, NULL, 240),
  (3, 12, 0, NULL, 30), (3, 13, 0, NULL, 30), (3, 14, 0, NULL, 30), (3, 15, 0, NULL, 30),
  (3, 16, 0, NULL, 60), (3, 19, 0, NULL, 90), (3, 104, 0, NULL, 30),
  (4, 17, 1, '培养中', 7200), (4, 18, 1, '培养中', 4320), (4, 20, 1, '待检', 240),
  (5, 1, 0, NULL, 30), (5, 2, 0, NULL, 30), (5, 3, 0, NULL, 30), (5, 4, 0, NULL, 30),
  (5, 5, 0, NULL, 30), (5, 6, 0, NULL, 30), (5, 7, 0, NULL, 30), (5, 8, 0, NULL, 30),
  (5, 101, 0, NULL, 30), (5, 102, 0, NULL, 30), (5, 103, 0, NULL, 30);

-- Reference ranges, specific before general within an item (the first match wins).
-- Columns: item, range, sample type, gender, age unit, ages, default flag, normal limits,
-- critical limits, text.
INSERT INTO ItemRange (ItemNo, RangeNo, SampleTypeNo, GenderNo, AgeUnitNo, LowAge, HighAge,
                       IsDefault, LowValue, HighValue, AbLow, AbHigh, RefRange) VALUES
  (1, 1, 1, 1, NULL, NULL, NULL, 0, 9, 50, NULL, 1000, '9-50'),
  (1, 2, 1, 2, NULL, NULL, NULL, 0, 7, 40, NULL, 1000, '7-40'),
  (1, 3, NULL, NULL, NULL, NULL, NULL, 1, 0, 40, NULL, 1000, '0-40'),
  (2, 1, 1, 1, NULL, NULL, NULL, 0, 15, 40, NULL, 1000, '15-40'),
  (2, 2, 1, 2, NULL, NULL, NULL, 0, 13, 35, NULL, 1000, '13-35'),
  (2, 3, NULL, NULL, NULL, NULL, NULL, 1, 0, 40, NULL, 1000, '0-40'),
  (3, 1, NULL, NULL, NULL, NULL, NULL, 1, NULL, 21, NULL, 340, '<21'),
  (4, 1, 1, NULL, NULL, NULL, NULL, 0, 3.9, 6.1, 2.8, 22.2, '3.9-6.1'),
  (4, 2, 2, NULL, NULL, NULL, NULL, 0, 3.6, 5.3, 2.8, 22.2, '3.6-5.3'),
  (4, 3, NULL, NULL, NULL, NULL, NULL, 1, 3.9, 6.1, 2.8, 22.2, '3.9-6.1'),
  (5, 1, 1, 1, NULL, NULL, NULL, 0, 57, 111, NULL, 700, '57-111'),
  (5, 2, 1, 2, NULL, NULL, NULL, 0, 41, 81, NULL, 700, '41-81'),
  (5, 3, NULL, NULL, NULL, NULL, NULL, 1, 41, 111, NULL, 700, '41-111'),
  (6, 1, NULL, NULL, NULL, NULL, NULL, 1, 2.8, 7.2, NULL, 35.7, '2.8-7.2'),
  (7, 1, NULL, NULL, NULL, NULL, NULL, 1, 3.5, 5.3, 2.5, 6.5, '3.5-5.3'),
  (8, 1, NULL, NULL, NULL, NULL, NULL, 1, 137, 147, 120, 160, '137-147'),
  (10, 1, NULL, NULL, NULL, NULL, NULL, 1, 0.27, 4.2, NULL, NULL, '0.27-4.2'),
  (11, 1, NULL, NULL, NULL, NULL, NULL, 1, NULL, 7, NULL, NULL, '<7'),
  (12, 1, 2, NULL, 1, 0, 12, 0, 4, 12, 1, 30, '4.0-12.0'),
  (12, 2, NULL, NULL, NULL, NULL, NULL, 1, 3.5, 9.5, 1, 30, '3.5-9.5'),
  (13, 1, 2, 1, 1, 13, NULL, 0, 4.3, 5.8, NULL, NULL, '4.3-5.8'),
  (13, 2, 2, 2, 1, 13, NULL, 0, 3.8, 5.1, NULL, NULL, '3.8-5.1'),
  (13, 3, NULL, NULL, NULL, NULL, NULL, 1, 3.8, 5.8, NULL, NULL, '3.8-5.8'),
  (14, 1, 2, NULL, 2, 0, 11, 0, 97, 183, 60, 220, '97-183'),
  (14, 2, 2, NULL, 1, 0, 12, 0, 110, 160, 60, 200, '110-160'),
  (14, 3, 2, 1, 1, 13, NULL, 0, 130, 175, 60, 200, '130-175'),
  (14, 4, 2, 2, 1, 13, NULL, 0, 115, 150, 60, 200, '115-150'),
  (14, 5, NULL, NULL, NULL, NULL, NULL, 1, 110, 175, 60, 200, '110-175'),
  (15, 1, NULL, NULL, NULL, NULL, NULL, 1, 125, 350, 20, 1000, '125-350'),
  (19, 1, 2, 1, NULL, NULL, NULL, 0, 0, 15, NULL, NULL, '0-15'),
  (19, 2, 2, 2, NULL, NULL, NULL, 0, 0, 20, NULL, NULL, '0-20'),
  (19, 3, NULL, NULL, NULL, NULL, NULL, 1, 0, 20, NULL, NULL, '0-20');

------------------------------------------------------------------------------------------
-- Nodes and node parameters
------------------------------------------------------------------------------------------

INSERT INTO nodedesc (nodeid, nodename) VALUES
  (1, 'ALLNODE'),
  (2, 'DEMO'),
  (3, 'JZ01');

INSERT INTO Dispenses (DispenseTypeNo, DispenseName) VALUES
  (1, '常规分发'),
  (2, '急诊分发');

-- ALLNODE and DEMO dispense by type 1, the emergency workstation JZ01 by type 2.
INSERT INTO DispTypeNode (nodeid, DispenseTypeNo) VALUES
  (1, 1),
  (2, 1),
  (3, 2);

-- Module 2 parameters. DEMO filters by department with a list holding every demo department
-- (and an empty last entry); JZ01 sees only requests with an item of 急诊组.
INSERT INTO nursepara (ModuleNo, NodeName, ParaNo, paravalue, paradesc) VALUES
  (2, 'ALLNODE', 70901, '0', '分发后设置仪器样本号'),
  (2, 'ALLNODE', 70904, '0', '同一样本同一仪器仅在本次分发内共用样本号'),
  (2, 'ALLNODE', 70905, '0', '按开单科室过滤'),
  (2, 'ALLNODE', 70906, '', '开单科室列表'),
  (2, 'ALLNODE', 70907, '0', '按执行科室过滤'),
  (2, 'ALLNODE', 70908, '', '执行科室列表'),
  (2, 'ALLNODE', 70909, '0', '按检验小组过滤'),
  (2, 'ALLNODE', 70910, '', '检验小组列表'),
  (2, 'ALLNODE', 70911, '0', '按样本类型过滤'),
  (2, 'ALLNODE', 70912, '', '样本类型列表'),
  (2, 'DEMO', 70905, '1', '按开单科室过滤'),
  (2, 'DEMO', 70906, '1^内科|2^外科|3^儿科|4^妇产科|5^急诊科|6^体检中心|', '开单科室列表'),
  (2, 'JZ01', 70909, '1', '按检验小组过滤'),
  (2, 'JZ01', 70910, '5^急诊组', '检验小组列表');

------------------------------------------------------------------------------------------
-- Dispensing configuration
------------------------------------------------------------------------------------------

-- Targets with their numbering rules. One rule of every kind: prefix only (B, M, W: a prefix
-- stands before "[", so "[]" closes an empty date format), date in the number ({Y} or {y}),
-- date without {Y} (X: the date is not part of the number), the day-run counter (%),
-- periods dy, dd, wk, mm, qq, yyyy, and the empty rule. Targets of one section use
-- different prefixes, so that their numbers never claim the same laboratory key.
-- 急诊生化 numbers a sample dispensed from 22:00 to 06:00 among the next day's samples.
INSERT INTO DispenseEquip (DispenseTypeNo, EquipNo, DispenseOrder, UseTimeMin, UseTimeMax, SickTypeNo,
                           TestTypeNo, SamplingGroupNo, SampleTypeNo, SampleNoRule, TestTimes,
                           LastTestDate, DispenseDateMin, DispenseDateMax, DispenseTimeMin,
                           DispenseTimeMax, ReceiveDateMin, ReceiveTimeMin, autowrite, DispenseMemo) VALUES
  (1, 1, 1, '1900-01-01 00:00:00.000', '1900-01-01 23:59:59.000', NULL, '常规、急诊', NULL, NULL,
   'A[yyyymmdd]{Y}<dy>(0001-9999)', 0, NULL, 0, 0, '00:00:00', '00:00:00', 0, '00:00:00', 0,
   '前缀+日期+流水号，每天重新编号'),
  (1, 2, 2, '1900-01-01 00:00:00.000', '1900-01-01 23:59:59.000', NULL, NULL, '生化组合', NULL,
   'B[](0001-9999)', 0, NULL, 0, 0, '00:00:00', '00:00:00', 0, '00:00:00', 0,
   '前缀+流水号，只收生化组合'),
  (1, 3, 3, '1900-01-01 00:00:00.000', '1900-01-01 23:59:59.000', NULL, NULL, NULL, NULL,
   '[yymmdd%]{Y}<dd>(1-999)', 4, '2024-03-04 07:30:00.000', 0, 0, '00:00:00', '00:00:00', 0,
   '00:00:00', 1, '日期+开机次数，按日编号，手动写入小组'),
  (1, 4, 4, '1900-01-01 00:00:00.000', '1900-01-01 23:59:59.000', NULL, NULL, NULL, NULL,
   'X[yyyymmdd]<wk>(1-9999)', 0, NULL, 0, 0, '00:00:00', '00:00:00', 0, '00:00:00', 0,
   '日期不进样本号，按周编号'),
  (1, 5, 5, '1900-01-01 00:00:00.000', '1900-01-01 23:59:59.000', NULL, NULL, NULL, NULL,
   'U[yymm]{y}<mm>(001-999)', 0, NULL, 0, 0, '00:00:00', '00:00:00', 0, '00:00:00', 1,
   '前缀+年月+流水号，按月编号，手动写入小组'),
  (1, 6, 6, '1900-01-01 00:00:00.000', '1900-01-01 23:59:59.000', NULL, NULL, NULL, NULL,
   'M[]<qq>(1-99999)', 0, NULL, 0, 0, '00:00:00', '00:00:00', 0, '00:00:00', 0,
   '按季度编号'),
  (1, 7, 7, '1900-01-01 00:00:00.000', '1900-01-01 23:59:59.000', '急诊', NULL, NULL, NULL,
   'J[%]<yyyy>(1-9999)', 0, NULL, 0, 1, '22:00:00', '06:00:00', 1, '00:00:00', 0,
   '只收急诊病人；开机次数+流水号，按年编号'),
  (1, -3, 8, '1900-01-01 00:00:00.000', '1900-01-01 23:59:59.000', NULL, NULL, NULL, NULL,
   '', 0, NULL, 0, 0, '00:00:00', '00:00:00', 0, '00:00:00', 0,
   '临检组手工：空规则，每天从1编号'),
  (1, -4, 9, '1900-01-01 00:00:00.000', '1900-01-01 23:59:59.000', NULL, NULL, NULL, '痰液、尿液',
   'W[](1-999)', 0, NULL, 0, 0, '00:00:00', '00:00:00', 0, '00:00:00', 0,
   '微生物组手工：只收痰液、尿液'),
  (2, 7, 1, '1900-01-01 00:00:00.000', '1900-01-01 23:59:59.000', NULL, NULL, NULL, NULL,
   'J[%]<yyyy>(1-9999)', 0, NULL, 0, 1, '22:00:00', '06:00:00', 1, '00:00:00', 0,
   '急诊分发：急诊生化'),
  (2, 4, 2, '1900-01-01 00:00:00.000', '1900-01-01 23:59:59.000', NULL, NULL, NULL, NULL,
   'X[yyyymmdd]<wk>(1-9999)', 0, NULL, 0, 0, '00:00:00', '00:00:00', 0, '00:00:00', 0,
   '急诊分发：血球');

-- Candidates. 电解质 ranks 生化B before 生化A (DispOrder); the other candidates are unranked.
INSERT INTO DispenseEquipItem (DispenseTypeNo, EquipNo, ItemNo, DispOrder) VALUES
  (1, 1, 101, NULL), (1, 1, 102, NULL), (1, 1, 103, 2), (1, 1, 4, NULL),
  (1, 2, 102, NULL), (1, 2, 103, 1), (1, 2, 4, NULL),
  (1, 3, 9, NULL), (1, 3, 10, NULL), (1, 3, 11, NULL),
  (1, 4, 104, NULL),
  (1, 5, 16, NULL),
  (1, 6, 17, NULL),
  (1, 7, 4, NULL), (1, 7, 101, NULL), (1, 7, 103, NULL),
  (1, -4, 18, NULL), (1, -4, 20, NULL),
  (2, 7, 4, NULL), (2, 7, 5, NULL), (2, 7, 101, NULL), (2, 7, 102, NULL), (2, 7, 103, NULL),
  (2, 4, 104, NULL);

-- Item rules: 乙肝表面抗原 always to 免疫; 葡萄糖 of emergency patients to 急诊生化; 血沉 of
-- inpatients to the manual bench of 临检组.
INSERT INTO DispenseItem (DispenseTypeNo, ItemNo, EquipNo, DispenseOrder, UseTimeMin, UseTimeMax,
                          SickTypeNo, TestTypeNo, SamplingGroupNo, SampleTypeNo) VALUES
  (1, 9, 3, 1, '1900-01-01 00:00:00.000', '1900-01-01 23:59:59.000', NULL, NULL, NULL, NULL),
  (1, 4, 7, 2, '1900-01-01 00:00:00.000', '1900-01-01 23:59:59.000', '急诊', NULL, NULL, NULL),
  (1, 19, -3, 3, '1900-01-01 00:00:00.000', '1900-01-01 23:59:59.000', '住院', NULL, NULL, NULL);

------------------------------------------------------------------------------------------
-- Requests taken over by the LIS (NRequestForm, NRequestItem)
------------------------------------------------------------------------------------------

INSERT INTO NRequestForm (SerialNo, PatNo, CName, GenderNo, Birthday, Age, AgeUnitNo, FolkNo,
                          DeptNo, ExecDeptNo, DistrictNo, WardNo, Bed, doctor, ChargeNo, Charge,
                          jztype, jytype, TestTypeNo, SampleTypeNo, SamplingGroupNo, ItemNameList,
                          Collecter, CollectDate, CollectTime, Operator, OperDate, OperTime,
                          RequestSource, clientno, UrgentState, FormMemo, Nurseflag, Signflag,
                          incepter, inceptDate, inceptTime, SerialScanTime, ReceiveFlag,
                          DispenseFlag, Refusereason, StatusNo, IsAffirm, IsPrep, IsSendMsg) VALUES
  ('1000', 'P1000', '周建国', 1, '1960-02-11 00:00:00.000', '64', 1, 1, 1, 7, 1, NULL, NULL, 'D01', 2, 25,
   2, 1, 1, 2, 2, '血常规', '李护士', '2024-03-04 00:00:00.000', '2024-03-04 07:20:00.000', '张明',
   '2024-03-04 00:00:00.000', '2024-03-04 07:00:00.000', '门诊', 1, NULL, NULL, NULL, 1,
   '李护士', '2024-03-04 00:00:00.000', '2024-03-04 07:50:00.000', '2024-03-04 07:50:00.000', 1,
   1, NULL, 1, 1, 0, 0),
  ('1001', 'P1001', '王丽', 2, '1979-05-03 00:00:00.000', '44', 1, 1, 1, 7, 1, NULL, NULL, 'D01', 2, 86,
   2, 1, 1, 1, 1, '肝功能,肾功能', '李护士', '2024-03-05 00:00:00.000', '2024-03-05 07:40:00.000',
   '张明', '2024-03-05 00:00:00.000', '2024-03-05 07:10:00.000', '门诊', 1, NULL, NULL, NULL, 1,
   '李护士', '2024-03-05 00:00:00.000', '2024-03-05 08:05:00.000', '2024-03-05 08:05:00.000', 0,
   NULL, NULL, 1, 1, 0, 0),
  ('1002', 'P1002', '李强', 1, '1966-11-20 00:00:00.000', NULL, NULL, 1, 2, 7, 1, NULL, NULL, 'D02', 1, 64,
   2, 1, 1, 1, 1, '肾功能,电解质', '李护士', '2024-03-05 00:00:00.000', '2024-03-05 07:42:00.000',
   '刘芳', '2024-03-05 00:00:00.000', '2024-03-05 07:12:00.000', '门诊', 1, NULL, NULL, NULL, 1,
   '李护士', '2024-03-05 00:00:00.000', '2024-03-05 08:06:00.000', '2024-03-05 08:06:00.000', 0,
   NULL, NULL, 1, 1, 0, 0),
  ('1003', 'P1003', '赵志刚', 1, '1958-08-08 00:00:00.000', '65', 1, 2, 5, 7, 1, NULL, NULL, 'D03', 1, 72,
   4, 2, 1, 1, 1, '葡萄糖,肝功能', '急诊护士', '2024-03-05 00:00:00.000', '2024-03-05 07:55:00.000',
   '陈强', '2024-03-05 00:00:00.000', '2024-03-05 07:50:00.000', '急诊', 1, '1', '胸痛待查', NULL, 1,
   '李护士', '2024-03-05 00:00:00.000', '2024-03-05 08:07:00.000', '2024-03-05 08:07:00.000', 0,
   NULL, NULL, 1, 1, 0, 0),
  ('1004', 'P1004', '孙梅', 2, '1990-01-15 00:00:00.000', '34', 1, 1, 4, 7, 1, NULL, NULL, 'D02', 2, 150,
   2, 1, 1, 1, 4, '乙肝表面抗原,促甲状腺激素,甲胎蛋白', '李护士', '2024-03-05 00:00:00.000',
   '2024-03-05 07:45:00.000', '刘芳', '2024-03-05 00:00:00.000', '2024-03-05 07:15:00.000', '门诊', 1,
   NULL, NULL, NULL, 1, '李护士', '2024-03-05 00:00:00.000', '2024-03-05 08:08:00.000',
   '2024-03-05 08:08:00.000', 0, NULL, NULL, 1, 1, 0, 0),
  ('1005', 'P1005', '钱小宝', 1, '2017-06-01 00:00:00.000', '6', 1, 1, 3, 7, 2, 1, '12', 'D01', 2, 40,
   1, 1, 1, 2, 2, '血沉,血常规', '病房护士', '2024-03-05 00:00:00.000', '2024-03-05 06:30:00.000',
   '张明', '2024-03-04 00:00:00.000', '2024-03-04 18:00:00.000', '住院', 1, NULL, NULL, NULL, 1,
   '李护士', '2024-03-05 00:00:00.000', '2024-03-05 08:10:00.000', '2024-03-05 08:10:00.000', 0,
   NULL, NULL, 1, 1, 0, 0),
  ('1006', 'P1006', '吴芳', 2, '1985-12-24 00:00:00.000', '38', 1, 3, 1, 7, 1, NULL, NULL, 'D01', 1, 30,
   2, 1, 1, 2, 2, '血沉,血常规', '李护士', '2024-03-05 00:00:00.000', '2024-03-05 07:48:00.000',
   '张明', '2024-03-05 00:00:00.000', '2024-03-05 07:18:00.000', '门诊', 1, NULL, NULL, NULL, 1,
   '李护士', '2024-03-05 00:00:00.000', '2024-03-05 08:12:00.000', '2024-03-05 08:12:00.000', 0,
   NULL, NULL, 1, 1, 0, 0),
  ('1007', 'P1007', '郑伟', 1, '1972-03-30 00:00:00.000', '51', 1, 1, 2, 7, 1, NULL, NULL, 'D02', 2, 45,
   2, 1, 1, 3, 3, '尿常规,涂片镜检', '李护士', '2024-03-05 00:00:00.000', '2024-03-05 07:50:00.000',
   '刘芳', '2024-03-05 00:00:00.000', '2024-03-05 07:20:00.000', '门诊', 2, NULL, NULL, NULL, 1,
   '李护士', '2024-03-05 00:00:00.000', '2024-03-05 08:14:00.000', '2024-03-05 08:14:00.000', 0,
   NULL, NULL, 1, 1, 0, 0),
  ('1008', 'P1008', '冯秀英', 2, '1949-10-01 00:00:00.000', '74', 1, 4, 1, 7, 3, 2, '05', 'D03', 2, 120,
   1, 1, 1, 2, 5, '血培养', '病房护士', '2024-03-05 00:00:00.000', '2024-03-05 05:10:00.000',
   '陈强', '2024-03-05 00:00:00.000', '2024-03-05 04:50:00.000', '住院', 1, NULL, '高热39.5℃', NULL, 1,
   '李护士', '2024-03-05 00:00:00.000', '2024-03-05 08:16:00.000', '2024-03-05 08:16:00.000', 0,
   NULL, NULL, 1, 1, 0, 0),
  ('1009', 'P1009', '陈静', 2, '1995-07-19 00:00:00.000', NULL, NULL, 1, 6, 7, 1, NULL, NULL, 'D02', 1, 98,
   3, 1, 1, 1, 1, '肝功能,肾功能,电解质', '体检护士', '2024-03-05 00:00:00.000',
   '2024-03-05 07:30:00.000', '刘芳', '2024-03-05 00:00:00.000', '2024-03-05 07:00:00.000', '体检', 2,
   NULL, NULL, NULL, 1, '李护士', '2024-03-05 00:00:00.000', '2024-03-05 08:18:00.000',
   '2024-03-05 08:18:00.000', 0, NULL, NULL, 1, 1, 0, 0),
  ('1010', 'P1010', '褚明', 1, '1970-04-04 00:00:00.000', '53', 1, 5, 1, 7, 1, NULL, NULL, 'D01', 2, 52,
   2, 1, 1, 1, 1, '肌酐,肝功能', '李护士', '2024-03-05 00:00:00.000', '2024-03-05 07:52:00.000',
   '张明', '2024-03-05 00:00:00.000', '2024-03-05 07:22:00.000', '门诊', 1, NULL, NULL, NULL, 1,
   '李护士', '2024-03-05 00:00:00.000', '2024-03-05 08:20:00.000', '2024-03-05 08:20:00.000', 0,
   NULL, NULL, 1, 1, 0, 0),
  ('1011', 'P1011', '卫兰', 2, '1988-09-09 00:00:00.000', '35', 1, 1, 1, 7, 1, NULL, NULL, 'D01', 1, 12,
   2, 1, 1, 1, 1, '肌酐', '李护士', '2024-03-05 00:00:00.000', '2024-03-05 07:54:00.000', '张明',
   '2024-03-05 00:00:00.000', '2024-03-05 07:24:00.000', '门诊', 1, NULL, NULL, NULL, 1, '李护士',
   '2024-03-05 00:00:00.000', '2024-03-05 08:22:00.000', '2024-03-05 08:22:00.000', 0, NULL, NULL,
   1, 1, 0, 0),
  ('1012', 'P1012', '蒋涛', 1, '2001-02-28 00:00:00.000', '23', 1, 1, 2, 7, 1, NULL, NULL, 'D02', 1, 8,
   2, 1, 1, 2, 2, '红细胞计数', '李护士', '2024-03-05 00:00:00.000', '2024-03-05 07:56:00.000',
   '刘芳', '2024-03-05 00:00:00.000', '2024-03-05 07:26:00.000', '门诊', 1, NULL, NULL, NULL, 1,
   '李护士', '2024-03-05 00:00:00.000', '2024-03-05 08:24:00.000', '2024-03-05 08:24:00.000', 0,
   NULL, NULL, 1, 1, 0, 0),
  ('1013', 'P1013', '沈玉', 2, '1982-05-05 00:00:00.000', '41', 1, 1, 1, 7, 1, NULL, NULL, 'D01', 1, 25,
   2, 1, 1, 2, 2, '血常规', '李护士', '2024-03-05 00:00:00.000', '2024-03-05 07:58:00.000', '张明',
   '2024-03-05 00:00:00.000', '2024-03-05 07:28:00.000', '门诊', 1, NULL, NULL, NULL, 2, NULL, NULL,
   NULL, NULL, 0, NULL, '标本溶血', 1, 1, 0, 0),
  ('1014', 'P1014', '韩磊', 1, '1975-12-12 00:00:00.000', '48', 1, 1, 1, 7, 1, NULL, NULL, 'D01', 2, 60,
   2, 1, 1, 1, 1, '肝功能', '李护士', '2024-03-05 00:00:00.000', '2024-03-05 08:00:00.000', '张明',
   '2024-03-05 00:00:00.000', '2024-03-05 07:30:00.000', '门诊', 1, NULL, NULL, NULL, NULL, NULL,
   NULL, NULL, NULL, 0, NULL, NULL, 1, 1, 0, 0);

INSERT INTO NRequestItem (SerialNo, ParItemNo, OrderNo, itemno, sampletypeno, Samplinggroupno, barcode,
                          receiveflag, ItemDispenseFlag, ItemDate) VALUES
  ('1000', 104, 'O1000-1', 104, 2, 2, '1000', 1, 1, '2024-03-04 07:00:00.000'),
  ('1001', 101, 'O1001-1', 101, 1, 1, '1001', 0, NULL, '2024-03-05 07:10:00.000'),
  ('1001', 102, 'O1001-2', 102, 1, 1, '1001', 0, NULL, '2024-03-05 07:10:00.000'),
  ('1002', 102, 'O1002-1', 102, 1, 1, '1002', 0, NULL, '2024-03-05 07:12:00.000'),
  ('1002', 103, 'O1002-2', 103, 1, 1, '1002', 0, NULL, '2024-03-05 07:12:00.000'),
  ('1003', 4, 'O1003-1', 4, 1, 1, '1003', 0, NULL, '2024-03-05 07:50:00.000'),
  ('1003', 101, 'O1003-2', 101, 1, 1, '1003', 0, NULL, '2024-03-05 07:50:00.000'),
  ('1004', 9, 'O1004-1', 9, 1, 4, '1004', 0, NULL, '2024-03-05 07:15:00.000'),
  ('1004', 10, 'O1004-2', 10, 1, 4, '1004', 0, NULL, '2024-03-05 07:15:00.000'),
  ('1004', 11, 'O1004-3', 11, 1, 4, '1004', 0, NULL, '2024-03-05 07:15:00.000'),
  ('1005', 104, 'O1005-1', 104, 2, 2, '1005', 0, NULL, '2024-03-04 18:00:00.000'),
  ('1005', 19, 'O1005-2', 19, 2, 2, '1005', 0, NULL, '2024-03-04 18:00:00.000'),
  ('1006', 104, 'O1006-1', 104, 2, 2, '1006', 0, NULL, '2024-03-05 07:18:00.000'),
  ('1006', 19, 'O1006-2', 19, 2, 2, '1006', 0, NULL, '2024-03-05 07:18:00.000'),
  ('1007', 16, 'O1007-1', 16, 3, 3, '1007', 0, NULL, '2024-03-05 07:20:00.000'),
  ('1007', 20, 'O1007-2', 20, 3, 3, '1007', 0, NULL, '2024-03-05 07:20:00.000'),
  ('1008', 17, 'O1008-1', 17, 2, 5, '1008', 0, NULL, '2024-03-05 04:50:00.000'),
  ('1009', 101, 'O1009-1', 101, 1, 1, '1009', 0, NULL, '2024-03-05 07:00:00.000'),
  ('1009', 102, 'O1009-2', 102, 1, 1, '1009', 0, NULL, '2024-03-05 07:00:00.000'),
  ('1009', 103, 'O1009-3', 103, 1, 1, '1009', 0, NULL, '2024-03-05 07:00:00.000'),
  ('1010', 5, 'O1010-1', 5, 1, 1, '1010', 0, NULL, '2024-03-05 07:22:00.000'),
  ('1010', 101, 'O1010-2', 101, 1, 1, '1010', 0, NULL, '2024-03-05 07:22:00.000'),
  ('1011', 5, 'O1011-1', 5, 1, 1, '1011', 0, NULL, '2024-03-05 07:24:00.000'),
  ('1012', 13, 'O1012-1', 13, 2, 2, '1012', 0, NULL, '2024-03-05 07:26:00.000'),
  ('1013', 104, 'O1013-1', 104, 2, 2, '1013', 0, NULL, '2024-03-05 07:28:00.000'),
  ('1014', 101, 'O1014-1', 101, 1, 1, '1014', 0, NULL, '2024-03-05 07:30:00.000');

-- The laboratory reported specimen 1000 (血常规 on 血细胞分析仪) the day before.
INSERT INTO ReportForm (ReceiveDate, SectionNo, TestTypeNo, SampleNo, StatusNo, SampleTypeNo, PatNo,
                        CName, GenderNo, Birthday, Age, AgeUnitNo, DeptNo, Doctor, SerialNo,
                        SickTypeNo, Collecter, CollectDate, CollectTime, Technician, TestDate, TestTime,
                        Operator, OperDate, OperTime, Checker, CheckDate, CheckTime, PrintTimes,
                        incepter, inceptdate, incepttime, clientno, ReceiveMan, ReceiveTime,
                        paritemname, EquipSampleNo) VALUES
  ('2024-03-04 00:00:00.000', 3, 1, 'X1', 2, 2, 'P1000', '周建国', 1, '1960-02-11 00:00:00.000', 64, 1,
   1, '张明', '1000', 2, '李护士', '2024-03-04 00:00:00.000', '2024-03-04 07:20:00.000', '王检验',
   '2024-03-04 00:00:00.000', '2024-03-04 08:10:00.000', '王检验', '2024-03-04 00:00:00.000',
   '2024-03-04 08:00:00.000', '王检验', '2024-03-04 00:00:00.000', '2024-03-04 09:30:00.000', 1,
   '李护士', '2024-03-04 00:00:00.000', '2024-03-04 07:50:00.000', 1, NULL, '2024-03-04 08:00:00.000',
   '血常规', '15');

------------------------------------------------------------------------------------------
-- Requests still at the nurse station (taken over when they are signed in)
------------------------------------------------------------------------------------------

INSERT INTO NurseStationForm (SerialNo, PatNo, CName, GenderNo, Birthday, Age, AgeUnitNo, FolkNo,
                              DeptNo, ExecDeptNo, DistrictNo, WardNo, Bed, doctor, ChargeNo, Charge,
                              jztype, jytype, TestTypeNo, SampleTypeNo, SamplingGroupNo,
                              ItemNameList, Collecter, CollectDate, CollectTime, Operator, OperDate,
                              OperTime, RequestSource, clientno, UrgentState, FormMemo, Nurseflag,
                              Signflag, ReceiveFlag, DispenseFlag, StatusNo, IsAffirm, IsPrep,
                              IsSendMsg) VALUES
  ('2001', 'P2001', '杨帆', 1, '1983-03-03 00:00:00.000', '41', 1, 1, 1, 7, 1, NULL, NULL, 'D01', 2, 86,
   2, 1, 1, 1, 1, '肝功能,肾功能', '李护士', '2024-03-05 00:00:00.000', '2024-03-05 08:30:00.000',
   '张明', '2024-03-05 00:00:00.000', '2024-03-05 08:00:00.000', '门诊', 1, NULL, NULL, NULL, NULL,
   0, NULL, 1, 1, 0, 0),
  ('2002', 'P2002', '朱红', 2, '1951-06-18 00:00:00.000', '72', 1, 1, 5, 7, 1, NULL, NULL, 'D03', 1, 70,
   4, 2, 1, 1, 1, '葡萄糖,电解质', '急诊护士', '2024-03-05 00:00:00.000', '2024-03-05 08:32:00.000',
   '陈强', '2024-03-05 00:00:00.000', '2024-03-05 08:25:00.000', '急诊', 1, '1', '昏迷待查', NULL,
   NULL, 0, NULL, 1, 1, 0, 0),
  ('2003', 'P2003', '秦朗', 1, '1963-09-27 00:00:00.000', '60', 1, 1, 2, 7, 2, 1, '21', 'D02', 2, 40,
   1, 1, 1, 2, 2, '血沉,血常规', '病房护士', '2024-03-05 00:00:00.000', '2024-03-05 06:40:00.000',
   '刘芳', '2024-03-04 00:00:00.000', '2024-03-04 17:30:00.000', '住院', 1, NULL, NULL, NULL, NULL,
   0, NULL, 1, 1, 0, 0),
  ('2004', 'P2004', '尤佳', 2, '1998-11-11 00:00:00.000', '25', 1, 1, 4, 7, 1, NULL, NULL, 'D02', 1, 45,
   2, 1, 1, 3, 3, '尿常规,涂片镜检', '李护士', '2024-03-05 00:00:00.000', '2024-03-05 08:34:00.000',
   '刘芳', '2024-03-05 00:00:00.000', '2024-03-05 08:04:00.000', '门诊', 1, NULL, NULL, NULL, NULL,
   0, NULL, 1, 1, 0, 0),
  ('2005', 'P2005', '许诺', 1, '1987-08-15 00:00:00.000', NULL, NULL, 1, 6, 7, 1, NULL, NULL, 'D02', 1, 130,
   3, 1, 1, 1, 1, '乙肝表面抗原,肝功能,电解质', '体检护士', '2024-03-05 00:00:00.000',
   '2024-03-05 08:36:00.000', '刘芳', '2024-03-05 00:00:00.000', '2024-03-05 08:06:00.000', '体检', 2,
   NULL, NULL, NULL, NULL, 0, NULL, 1, 1, 0, 0),
  ('2006', 'P2006', '何平', 1, '1945-01-08 00:00:00.000', '79', 1, 1, 1, 7, 3, 3, '03', 'D03', 2, 90,
   1, 1, 1, 4, 6, '痰培养', '病房护士', '2024-03-05 00:00:00.000', '2024-03-05 06:50:00.000',
   '陈强', '2024-03-04 00:00:00.000', '2024-03-04 16:00:00.000', '住院', 1, NULL, NULL, NULL, NULL,
   0, NULL, 1, 1, 0, 0),
  ('2007', 'P2007', '吕婷', 2, '1992-04-22 00:00:00.000', '31', 1, 2, 4, 7, 1, NULL, NULL, 'D02', 2, 110,
   2, 1, 1, 1, 4, '促甲状腺激素,甲胎蛋白', '李护士', '2024-03-05 00:00:00.000',
   '2024-03-05 08:38:00.000', '刘芳', '2024-03-05 00:00:00.000', '2024-03-05 08:08:00.000', '门诊', 1,
   NULL, NULL, NULL, NULL, 0, NULL, 1, 1, 0, 0),
  ('2008', 'P2008', '施洋', 1, '2019-10-10 00:00:00.000', NULL, NULL, 1, 5, 7, 1, NULL, NULL, 'D03', 1, 35,
   4, 2, 1, 2, 2, '葡萄糖,血常规', '急诊护士', '2024-03-05 00:00:00.000', '2024-03-05 08:40:00.000',
   '陈强', '2024-03-05 00:00:00.000', '2024-03-05 08:35:00.000', '急诊', 1, '1', '高热惊厥', NULL,
   NULL, 0, NULL, 1, 1, 0, 0),
  ('2009', 'P2009', '张桂兰', 2, '1940-12-01 00:00:00.000', '83', 1, 1, 1, 7, 2, 2, '08', 'D01', 2, 120,
   1, 1, 1, 2, 5, '血培养', '病房护士', '2024-03-05 00:00:00.000', '2024-03-05 06:55:00.000',
   '张明', '2024-03-05 00:00:00.000', '2024-03-05 06:30:00.000', '住院', 1, NULL, NULL, NULL, NULL,
   0, NULL, 1, 1, 0, 0),
  ('2010', 'P2010', '孔亮', 1, '1977-07-07 00:00:00.000', '46', 1, 1, 1, 7, 1, NULL, NULL, 'D01', 1, 12,
   2, 1, 1, 1, 1, '肌酐', '李护士', '2024-03-05 00:00:00.000', '2024-03-05 08:42:00.000', '张明',
   '2024-03-05 00:00:00.000', '2024-03-05 08:12:00.000', '门诊', 1, NULL, NULL, NULL, NULL, 0,
   NULL, 1, 1, 0, 0),
  ('2011', 'P2011', '曹雪', 2, '1999-03-14 00:00:00.000', '24', 1, 1, 6, 7, 1, NULL, NULL, 'D02', 1, 33,
   3, 1, 1, 2, 2, '红细胞计数,血常规', '体检护士', '2024-03-05 00:00:00.000',
   '2024-03-05 08:44:00.000', '刘芳', '2024-03-05 00:00:00.000', '2024-03-05 08:14:00.000', '体检', 2,
   NULL, NULL, NULL, NULL, 0, NULL, 1, 1, 0, 0),
  ('2012', 'P2012', '严松', 1, '1968-05-20 00:00:00.000', '55', 1, 1, 2, 7, 1, NULL, NULL, 'D01', 2, 64,
   2, 1, 1, 1, 1, '肾功能,电解质', '李护士', '2024-03-05 00:00:00.000', '2024-03-05 08:46:00.000',
   '张明', '2024-03-05 00:00:00.000', '2024-03-05 08:16:00.000', '门诊', 1, NULL, NULL, NULL, NULL,
   0, NULL, 1, 1, 0, 0);

INSERT INTO NurseStationItem (SerialNo, ParItemNo, OrderNo, itemno, sampletypeno, Samplinggroupno,
                              barcode, receiveflag, ItemDispenseFlag, ItemDate) VALUES
  ('2001', 101, 'O2001-1', 101, 1, 1, '2001', 0, NULL, '2024-03-05 08:00:00.000'),
  ('2001', 102, 'O2001-2', 102, 1, 1, '2001', 0, NULL, '2024-03-05 08:00:00.000'),
  ('2002', 4, 'O2002-1', 4, 1, 1, '2002', 0, NULL, '2024-03-05 08:25:00.000'),
  ('2002', 103, 'O2002-2', 103, 1, 1, '2002', 0, NULL, '2024-03-05 08:25:00.000'),
  ('2003', 104, 'O2003-1', 104, 2, 2, '2003', 0, NULL, '2024-03-04 17:30:00.000'),
  ('2003', 19, 'O2003-2', 19, 2, 2, '2003', 0, NULL, '2024-03-04 17:30:00.000'),
  ('2004', 16, 'O2004-1', 16, 3, 3, '2004', 0, NULL, '2024-03-05 08:04:00.000'),
  ('2004', 20, 'O2004-2', 20, 3, 3, '2004', 0, NULL, '2024-03-05 08:04:00.000'),
  ('2005', 9, 'O2005-1', 9, 1, 1, '2005', 0, NULL, '2024-03-05 08:06:00.000'),
  ('2005', 101, 'O2005-2', 101, 1, 1, '2005', 0, NULL, '2024-03-05 08:06:00.000'),
  ('2005', 103, 'O2005-3', 103, 1, 1, '2005', 0, NULL, '2024-03-05 08:06:00.000'),
  ('2006', 18, 'O2006-1', 18, 4, 6, '2006', 0, NULL, '2024-03-04 16:00:00.000'),
  ('2007', 10, 'O2007-1', 10, 1, 4, '2007', 0, NULL, '2024-03-05 08:08:00.000'),
  ('2007', 11, 'O2007-2', 11, 1, 4, '2007', 0, NULL, '2024-03-05 08:08:00.000'),
  ('2008', 4, 'O2008-1', 4, 2, 2, '2008', 0, NULL, '2024-03-05 08:35:00.000'),
  ('2008', 104, 'O2008-2', 104, 2, 2, '2008', 0, NULL, '2024-03-05 08:35:00.000'),
  ('2009', 17, 'O2009-1', 17, 2, 5, '2009', 0, NULL, '2024-03-05 06:30:00.000'),
  ('2010', 5, 'O2010-1', 5, 1, 1, '2010', 0, NULL, '2024-03-05 08:12:00.000'),
  ('2011', 13, 'O2011-1', 13, 2, 2, '2011', 0, NULL, '2024-03-05 08:14:00.000'),
  ('2011', 104, 'O2011-2', 104, 2, 2, '2011', 0, NULL, '2024-03-05 08:14:00.000'),
  ('2012', 102, 'O2012-1', 102, 1, 1, '2012', 0, NULL, '2024-03-05 08:16:00.000'),
  ('2012', 103, 'O2012-2', 103, 1, 1, '2012', 0, NULL, '2024-03-05 08:16:00.000');

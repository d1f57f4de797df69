{ A Pascal host, as a Delphi or Free Pascal program would be: it reaches
  velmor_1.dll only through the generated unit velmor, so the compiler makes
  every call from the unit's declarations.  Built for i386-win32 it runs
  with Delphi's x87 control word $1372, for x86_64-win64 with Delphi's MXCSR
  $1900 (invalid operation, zero divide and overflow unmasked in both); it
  calls every entry and checks each result against what the meter on COM1
  plays.

    pascal_host DLL PH_HUNDREDTHS MILLIVOLTS

  Prints "meter readings: N", the number of calls that had to read the
  meter, and exits with status 1 when any check failed.  In the 32-bit
  program a stack pointer that differs after a call from before it means the
  declaration and the entry disagree on how many bytes the entry removes. }
program pascal_host;

{$MODE DELPHI}
{$IFDEF CPUI386}
{$ASMMODE INTEL}
{$ENDIF}

uses
  velmor;

{$I pascal_host_identity.inc}

const
  Absent = VELMOR_ABSENT;

var
  Meter: TVelmor;
  Ph, Mv: Double;
  PhHundredths: LongInt;
  Checks, Failures, Readings: LongInt;
  StackMark, StackDrift: PtrInt;
  { Results, one variable per kind. }
  D: Double;
  S: Single;
  I: LongInt;
  T: PAnsiChar;
  P: PDouble;
  Value: Double;

{ The caller's stack pointer before and after a call: MarkStack before the
  call, SettleStack after it, in the same statement list.  An x86-64 caller
  removes what it pushed itself: nothing there for an entry to get wrong. }
{$IFDEF CPUI386}
procedure MarkStack; assembler; nostackframe;
asm
  lea eax, [esp + 4]
  mov StackMark, eax
end;

procedure SettleStack; assembler; nostackframe;
asm
  lea eax, [esp + 4]
  sub eax, StackMark
  mov StackDrift, eax
end;
{$ELSE}
procedure MarkStack;
begin
  StackMark := 0;
end;

procedure SettleStack;
begin
  StackDrift := 0;
end;
{$ENDIF}

procedure Check(const Name: ShortString; Ok: Boolean; const Got, Want: ShortString);
begin
  Inc(Checks);
  if StackDrift <> 0 then
  begin
    WriteLn('FAIL ', Name, ': the stack pointer moved by ', StackDrift, ' bytes');
    Inc(Failures);
  end;
  if not Ok then
  begin
    WriteLn('FAIL ', Name, ': got ', Got, ', want ', Want);
    Inc(Failures);
  end;
end;

function RealText(X: Double): ShortString;
begin
  Str(X: 0: 17, Result);
end;

procedure ExpectReal(const Name: ShortString; Got, Want: Double);
begin
  Check(Name, Got = Want, RealText(Got), RealText(Want));
end;

procedure ExpectSingle(const Name: ShortString; Got, Want: Single);
begin
  Check(Name, Got = Want, RealText(Got), RealText(Want));
end;

procedure ExpectInt(const Name: ShortString; Got, Want: LongInt);
var
  GotText, WantText: ShortString;
begin
  Str(Got, GotText);
  Str(Want, WantText);
  Check(Name, Got = Want, GotText, WantText);
end;

{ The text's bytes as they are: no code page conversion. }
procedure ExpectText(const Name: ShortString; Got: PAnsiChar; const Want: ShortString);
var
  K: Integer;
  Same: Boolean;
  GotText: ShortString;
begin
  if Got = nil then
  begin
    Check(Name, False, 'nil', '''' + Want + '''');
    Exit;
  end;
  Same := True;
  for K := 1 to Length(Want) do
    if Got[K - 1] <> Want[K] then
    begin
      Same := False;
      Break;
    end;
  Same := Same and (Got[Length(Want)] = #0);
  GotText := '';
  K := 0;
  while (Got[K] <> #0) and (K < 200) do
  begin
    GotText := GotText + Got[K];
    Inc(K);
  end;
  Check(Name, Same, '''' + GotText + '''', '''' + Want + '''');
end;

procedure ExpectAddressOf(const Name: ShortString; Got: PDouble; Want: Double);
begin
  if Got = nil then
    Check(Name, False, 'nil', RealText(Want))
  else
    ExpectReal(Name, Got^, Want);
end;

procedure Usage;
begin
  WriteLn('usage: pascal_host DLL PH_HUNDREDTHS MILLIVOLTS');
  Halt(2);
end;

var
  Code: Integer;
  MvWhole: LongInt;

begin
  if ParamCount <> 3 then
    Usage;
  Val(ParamStr(2), PhHundredths, Code);
  if Code <> 0 then
    Usage;
  Val(ParamStr(3), MvWhole, Code);
  if Code <> 0 then
    Usage;
  Ph := PhHundredths / 100;
  Mv := MvWhole;
  Checks := 0;
  Failures := 0;
  Readings := 0;

  if not VelmorLoad(ParamStr(1), Meter) then
  begin
    WriteLn('FAIL cannot load ', ParamStr(1), ' with all its entries');
    Halt(1);
  end;
{$IFDEF CPUI386}
  Set8087CW($1372);
{$ELSE}
  SetMXCSR($1900);
{$ENDIF}

  { Register convention: identity, readings and units. }
  MarkStack; T := Meter.titre(); SettleStack; ExpectText('titre', T, Title);
  MarkStack; T := Meter.detail(); SettleStack; ExpectText('detail', T, Detail);
  MarkStack; D := Meter.ead(0); SettleStack; ExpectReal('ead(0)', D, Ph); Inc(Readings);
  MarkStack; D := Meter.ead(1); SettleStack; ExpectReal('ead(1)', D, Mv); Inc(Readings);
  MarkStack; I := Meter.ea(0); SettleStack; ExpectInt('ea(0)', I, PhHundredths); Inc(Readings);
  MarkStack; I := Meter.ea(1); SettleStack; ExpectInt('ea(1)', I, MvWhole); Inc(Readings);
  MarkStack; I := Meter.ea(3); SettleStack; ExpectInt('ea(3)', I, Absent);
  MarkStack; T := Meter.nead(0); SettleStack; ExpectText('nead(0)', T, 'pH');
  MarkStack; T := Meter.nead(1); SettleStack; ExpectText('nead(1)', T, 'mV');
  MarkStack; T := Meter.nead(2); SettleStack; ExpectText('nead(2)', T, '');
  MarkStack; T := Meter.nea(0); SettleStack; ExpectText('nea(0)', T, 'pH*100');
  MarkStack; T := Meter.nea(1); SettleStack; ExpectText('nea(1)', T, 'mV');
  MarkStack; T := Meter.nea(-1); SettleStack; ExpectText('nea(-1)', T, '');

  { Register convention: results through an address. }
  MarkStack; P := Meter.pead(0); SettleStack; ExpectAddressOf('pead(0)', P, Ph); Inc(Readings);
  MarkStack; P := Meter.pead(1); SettleStack; ExpectAddressOf('pead(1)', P, Mv); Inc(Readings);
  Value := 3.5;
  MarkStack; P := Meter.psad(0, @Value); SettleStack; ExpectAddressOf('psad(0, @3.5)', P, Absent);

  { Register convention: channels the meter does not have. }
  MarkStack; I := Meter.sa(0, 5); SettleStack; ExpectInt('sa(0, 5)', I, Absent);
  MarkStack; T := Meter.nsa(); SettleStack; ExpectText('nsa', T, '');
  MarkStack; D := Meter.sad(0, 3.5); SettleStack; ExpectReal('sad(0, 3.5)', D, Absent);
  MarkStack; T := Meter.nsad(0); SettleStack; ExpectText('nsad(0)', T, '');
  MarkStack; I := Meter.rsa(0); SettleStack; ExpectInt('rsa(0)', I, Absent);
  MarkStack; D := Meter.rsad(0); SettleStack; ExpectReal('rsad(0)', D, Absent);
  MarkStack; I := Meter.eb(0); SettleStack; ExpectInt('eb(0)', I, Absent);
  MarkStack; T := Meter.neb(0); SettleStack; ExpectText('neb(0)', T, '');
  MarkStack; I := Meter.sb(1, 1); SettleStack; ExpectInt('sb(1, 1)', I, Absent);
  MarkStack; T := Meter.nsb(0); SettleStack; ExpectText('nsb(0)', T, '');
  MarkStack; I := Meter.rsb(0); SettleStack; ExpectInt('rsb(0)', I, Absent);

  { Register convention, all arguments doubles (on the stack, the channel
    first).  0.5 is channel 0: ties go to even. }
  MarkStack; D := Meter.eadouble(0.0); SettleStack; ExpectReal('eadouble(0.0)', D, Ph); Inc(Readings);
  MarkStack; D := Meter.eadouble(1.0); SettleStack; ExpectReal('eadouble(1.0)', D, Mv); Inc(Readings);
  MarkStack; D := Meter.eadouble(0.5); SettleStack; ExpectReal('eadouble(0.5)', D, Ph); Inc(Readings);
  MarkStack; T := Meter.neadouble(0.0); SettleStack; ExpectText('neadouble(0.0)', T, 'pH');
  MarkStack; T := Meter.neadouble(1.0); SettleStack; ExpectText('neadouble(1.0)', T, 'mV');
  MarkStack; T := Meter.neadouble(7.0); SettleStack; ExpectText('neadouble(7.0)', T, '');
  MarkStack; D := Meter.sadouble(0.0, 3.5); SettleStack; ExpectReal('sadouble(0.0, 3.5)', D, Absent);
  MarkStack; T := Meter.nsadouble(0.0); SettleStack; ExpectText('nsadouble(0.0)', T, '');
  MarkStack; D := Meter.rsadouble(0.0); SettleStack; ExpectReal('rsadouble(0.0)', D, Absent);
  MarkStack; D := Meter.ebdouble(0.0); SettleStack; ExpectReal('ebdouble(0.0)', D, Absent);
  MarkStack; T := Meter.nebdouble(0.0); SettleStack; ExpectText('nebdouble(0.0)', T, '');
  MarkStack; D := Meter.sbdouble(1.0, 1.0); SettleStack; ExpectReal('sbdouble(1.0, 1.0)', D, Absent);
  MarkStack; T := Meter.nsbdouble(0.0); SettleStack; ExpectText('nsbdouble(0.0)', T, '');
  MarkStack; D := Meter.rsbdouble(0.0); SettleStack; ExpectReal('rsbdouble(0.0)', D, Absent);

  { stdcall. }
  MarkStack; T := Meter.stdtitre(); SettleStack; ExpectText('stdtitre', T, Title);
  MarkStack; T := Meter.stddetail(); SettleStack; ExpectText('stddetail', T, Detail);
  MarkStack; D := Meter.stdead(0); SettleStack; ExpectReal('stdead(0)', D, Ph); Inc(Readings);
  MarkStack; D := Meter.stdead(1); SettleStack; ExpectReal('stdead(1)', D, Mv); Inc(Readings);
  MarkStack; I := Meter.stdea(0); SettleStack; ExpectInt('stdea(0)', I, PhHundredths); Inc(Readings);
  MarkStack; I := Meter.stdea(1); SettleStack; ExpectInt('stdea(1)', I, MvWhole); Inc(Readings);
  MarkStack; S := Meter.stdeas(0); SettleStack; ExpectSingle('stdeas(0)', S, Ph); Inc(Readings);
  MarkStack; S := Meter.stdeas(1); SettleStack; ExpectSingle('stdeas(1)', S, Mv); Inc(Readings);
  MarkStack; T := Meter.stdnead(0); SettleStack; ExpectText('stdnead(0)', T, 'pH');
  MarkStack; T := Meter.stdnead(1); SettleStack; ExpectText('stdnead(1)', T, 'mV');
  MarkStack; T := Meter.stdnea(0); SettleStack; ExpectText('stdnea(0)', T, 'pH*100');
  MarkStack; T := Meter.stdnea(2); SettleStack; ExpectText('stdnea(2)', T, '');
  MarkStack; I := Meter.stdsa(0, 5); SettleStack; ExpectInt('stdsa(0, 5)', I, Absent);
  MarkStack; T := Meter.stdnsa(); SettleStack; ExpectText('stdnsa', T, '');
  MarkStack; D := Meter.stdsad(0, 3.5); SettleStack; ExpectReal('stdsad(0, 3.5)', D, Absent);
  MarkStack; T := Meter.stdnsad(0); SettleStack; ExpectText('stdnsad(0)', T, '');
  MarkStack; D := Meter.stdrsad(0); SettleStack; ExpectReal('stdrsad(0)', D, Absent);
  MarkStack; I := Meter.stdeb(0); SettleStack; ExpectInt('stdeb(0)', I, Absent);
  MarkStack; T := Meter.stdneb(0); SettleStack; ExpectText('stdneb(0)', T, '');
  MarkStack; I := Meter.stdsb(1, 1); SettleStack; ExpectInt('stdsb(1, 1)', I, Absent);
  MarkStack; T := Meter.stdnsb(0); SettleStack; ExpectText('stdnsb(0)', T, '');
  MarkStack; I := Meter.stdrsb(0); SettleStack; ExpectInt('stdrsb(0)', I, Absent);
  MarkStack; S := Meter.stdsas(0, 2.5); SettleStack; ExpectSingle('stdsas(0, 2.5)', S, Absent);
  MarkStack; S := Meter.stdrsas(0); SettleStack; ExpectSingle('stdrsas(0)', S, Absent);

  { stdcall, all arguments doubles (the channel nearest the return address). }
  MarkStack; D := Meter.stdeadouble(0.0); SettleStack; ExpectReal('stdeadouble(0.0)', D, Ph); Inc(Readings);
  MarkStack; D := Meter.stdeadouble(1.0); SettleStack; ExpectReal('stdeadouble(1.0)', D, Mv); Inc(Readings);
  MarkStack; T := Meter.stdneadouble(0.0); SettleStack; ExpectText('stdneadouble(0.0)', T, 'pH');
  MarkStack; T := Meter.stdneadouble(1.0); SettleStack; ExpectText('stdneadouble(1.0)', T, 'mV');
  MarkStack; D := Meter.stdsadouble(0.0, 3.5); SettleStack; ExpectReal('stdsadouble(0.0, 3.5)', D, Absent);
  MarkStack; T := Meter.stdnsadouble(0.0); SettleStack; ExpectText('stdnsadouble(0.0)', T, '');
  MarkStack; D := Meter.stdrsadouble(0.0); SettleStack; ExpectReal('stdrsadouble(0.0)', D, Absent);
  MarkStack; D := Meter.stdebdouble(0.0); SettleStack; ExpectReal('stdebdouble(0.0)', D, Absent);
  MarkStack; T := Meter.stdnebdouble(0.0); SettleStack; ExpectText('stdnebdouble(0.0)', T, '');
  MarkStack; D := Meter.stdsbdouble(1.0, 1.0); SettleStack; ExpectReal('stdsbdouble(1.0, 1.0)', D, Absent);
  MarkStack; T := Meter.stdnsbdouble(0.0); SettleStack; ExpectText('stdnsbdouble(0.0)', T, '');
  MarkStack; D := Meter.stdrsbdouble(0.0); SettleStack; ExpectReal('stdrsbdouble(0.0)', D, Absent);

  StackDrift := 0;
{$IFDEF CPUI386}
  ExpectInt('x87 control word', Get8087CW, $1372);
{$ELSE}
  { Its control bits: the six flags below them record inexact results. }
  ExpectInt('MXCSR', GetMXCSR and $FFC0, $1900);
{$ENDIF}
  VelmorFree(Meter);

  WriteLn('meter readings: ', Readings);
  WriteLn(Checks, ' checks, ', Failures, ' failed');
  if Failures > 0 then
    Halt(1);
end.

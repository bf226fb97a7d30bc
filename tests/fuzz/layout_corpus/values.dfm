// every kind of value once
object Form1: TForm1
  Caption = 'It''s ' + 'a' + #183 + 'test'#13#10
  Left = -18
  Color = $FFEEDD
  Font.Style = [fsBold, fsUnderline]
  Anchors = []
  AutoSize = True
  object Memo1: TMemo
    Lines.Strings = (
      ' first'
      ''
      'last')
  end
end

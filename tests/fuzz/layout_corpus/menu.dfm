object Form1: TForm1
  object Popup1: TPopupMenu
    object Open1: TMenuItem
      Caption = 'Open'
      OnClick = Open1Click
    end
  end
end

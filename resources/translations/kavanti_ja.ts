<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>CAboutWindow</name>
    <message>
        <source>About Kavanti</source>
        <translation>Kavanti について</translation>
    </message>
    <message>
        <source>Kavanti</source>
        <translation>Kavanti</translation>
    </message>
    <message>
        <source>Dial-up manager for the prepaid PHS data service.</source>
        <translation>プリペイド PHS データ通信サービスのダイヤルアップ接続ツールです。</translation>
    </message>
    <message>
        <source>Write to the author</source>
        <translation>作者にメールを送る</translation>
    </message>
    <message>
        <source>&amp;Mail</source>
        <translation>メール(&amp;M)</translation>
    </message>
    <message>
        <source>Open the author&apos;s web page</source>
        <translation>作者のウェブページを開く</translation>
    </message>
    <message>
        <source>&amp;Web</source>
        <translation>ウェブ(&amp;W)</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>閉じる(&amp;C)</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>バージョン %1</translation>
    </message>
</context>
<context>
    <name>CAcceleratorView</name>
    <message>
        <source>%1 %2</source>
        <comment>two sentences, one after the other</comment>
        <translation>%1%2</translation>
    </message>
    <message>
        <source>Kavanti sets it as the desktop&apos;s web proxy while you are connected and puts the old setting back when the link ends.</source>
        <translation>接続中はデスクトップの Web プロキシとして設定し、切断すると元の設定に戻します。</translation>
    </message>
    <message>
        <source>Accelerator server &amp;%1 (%2)</source>
        <translation>高速化サーバ &amp;%1 (%2)</translation>
    </message>
    <message>
        <source>HTTP proxy %1, port %2. %3</source>
        <translation>HTTP プロキシ %1、ポート %2。%3</translation>
    </message>
    <message>
        <source>Web pages come straight from the sites, with no proxy.</source>
        <translation>プロキシを使わず、Web ページをサイトから直接受け取ります。</translation>
    </message>
    <message>
        <source>The server chosen applies only while you are connected.</source>
        <translation>選んだサーバは接続中だけ使われます。</translation>
    </message>
    <message>
        <source>Only Firefox&apos;s cache is deleted; other browsers keep theirs. Firefox must be closed when you apply.</source>
        <translation>削除されるのは Firefox のキャッシュだけで、他のブラウザのキャッシュは残ります。適用するときは Firefox を終了しておいてください。</translation>
    </message>
    <message>
        <source>Accelerator</source>
        <translation>高速化</translation>
    </message>
    <message>
        <source>Accelerator server</source>
        <translation>高速化サーバ</translation>
    </message>
    <message>
        <source>The accelerator compresses web pages on the way to you.</source>
        <translation>高速化サーバはウェブページを圧縮して届けます。</translation>
    </message>
    <message>
        <source>Accelerator server &amp;1</source>
        <translation>高速化サーバ &amp;1</translation>
    </message>
    <message>
        <source>Accelerator server &amp;2</source>
        <translation>高速化サーバ &amp;2</translation>
    </message>
    <message>
        <source>Accelerator server &amp;3</source>
        <translation>高速化サーバ &amp;3</translation>
    </message>
    <message>
        <source>Do &amp;not use an accelerator</source>
        <translation>高速化サーバを使わない(&amp;N)</translation>
    </message>
    <message>
        <source>Delete Firefo&amp;x&apos;s cache when applying (Firefox only)</source>
        <translation>適用時に Firefox のキャッシュを削除する（Firefox のみ）(&amp;X)</translation>
    </message>
</context>
<context>
    <name>CApplicationMain</name>
    <message>
        <source>%1 cannot be opened: no web browser is set up on this computer. Choose a default web browser in the desktop&apos;s settings, or open the address yourself.</source>
        <translation>%1 を開けません: このコンピュータには Web ブラウザが設定されていません。デスクトップの設定で既定の Web ブラウザを選ぶか、アドレスをご自分で開いてください。</translation>
    </message>
    <message>
        <source>%1 cannot be opened: no mail program is set up on this computer. Choose a default mail program in the desktop&apos;s settings, or write to the address yourself.</source>
        <translation>%1 を開けません: このコンピュータにはメールプログラムが設定されていません。デスクトップの設定で既定のメールプログラムを選ぶか、ご自分でこのアドレスに送ってください。</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not an address that can be opened. Check the author&apos;s addresses in Kavanti&apos;s settings file.</source>
        <translation>「%1」は開けるアドレスではありません。Kavanti の設定ファイルにある作者のアドレスを確認してください。</translation>
    </message>
    <message>
        <source>%1 cannot be opened: the program set up for it did not start (status %2).</source>
        <translation>%1 を開けません: 設定されているプログラムが起動しませんでした (状態 %2)。</translation>
    </message>
</context>
<context>
    <name>CAuthDialog</name>
    <message>
        <source>Administrator rights</source>
        <translation>管理者権限</translation>
    </message>
    <message>
        <source>Kavanti needs administrator rights to change the network settings. Type the password that sudo asks for.</source>
        <translation>ネットワーク設定を変更するには管理者権限が必要です。sudo が求めるパスワードを入力してください。</translation>
    </message>
    <message>
        <source>&amp;User name:</source>
        <translation>ユーザ名(&amp;U):</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>パスワード(&amp;P):</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>キャンセル(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>This password holds a line break, which sudo cannot read. Type it without one.</source>
        <translation>パスワードに改行が含まれているため、sudo が読み取れません。改行なしで入力してください。</translation>
    </message>
    <message>
        <source>The administrator&apos;s password could not be kept in the keyring (%1). It is kept for this session only: Kavanti asks for it again after it is started again.</source>
        <translation>管理者パスワードをキーリングに保存できませんでした（%1）。このセッションの間だけ保持します。Kavanti を起動し直すと、もう一度入力を求めます。</translation>
    </message>
</context>
<context>
    <name>CCardInfoView</name>
    <message>
        <source>Not measured yet. Press Measure to read the card.</source>
        <translation>まだ測定していません。「測定」を押すとカードを読み取ります。</translation>
    </message>
    <message>
        <source>The card&apos;s channel count, 0 to 4: one lit lamp per channel; no lamp lit means 0 channels.</source>
        <translation>カードのチャネル数 (0〜4): チャネル 1 つにつきランプが 1 つ点灯します。点灯なしは 0 チャネルです。</translation>
    </message>
    <message>
        <source>Signal strength in 13 readings, one bar each: 0 (empty bar) means no signal, 5 (full bar) the strongest.</source>
        <translation>電波の強さ (13 回の測定値、1 本ずつ): 0 (空のバー) は電波なし、5 (満杯のバー) は最も強い状態です。</translation>
    </message>
    <message>
        <source>0 = none, 5 = strongest</source>
        <translation>0 = なし、5 = 最強</translation>
    </message>
    <message>
        <source>Card</source>
        <translation>カード情報</translation>
    </message>
    <message>
        <source>Data card</source>
        <translation>データカード</translation>
    </message>
    <message>
        <source>Model:</source>
        <translation>機種:</translation>
    </message>
    <message>
        <source>PHS number:</source>
        <translation>PHS 番号:</translation>
    </message>
    <message>
        <source>Firmware:</source>
        <translation>ファームウェア:</translation>
    </message>
    <message>
        <source>Channels:</source>
        <translation>チャネル:</translation>
    </message>
    <message>
        <source>Signal:</source>
        <translation>電波強度:</translation>
    </message>
    <message>
        <source>&amp;Measure</source>
        <translation>測定(&amp;M)</translation>
    </message>
    <message>
        <source>Measuring the card…</source>
        <translation>カードを測定しています…</translation>
    </message>
    <message>
        <source>Measured at %1.</source>
        <translation>%1 に測定しました。</translation>
    </message>
    <message>
        <source>Measured at %1: the card did not answer. Check that it is inserted, then measure again.</source>
        <translation>%1 に測定しましたが、カードが応答しませんでした。カードが挿さっていることを確かめてから、もう一度測定してください。</translation>
    </message>
    <message>
        <source>Measured at %1. The card did not give the items marked —.</source>
        <translation>%1 に測定しました。— の項目はカードから読み取れませんでした。</translation>
    </message>
</context>
<context>
    <name>CConfigView</name>
    <message>
        <source>Options</source>
        <translation>オプション</translation>
    </message>
    <message>
        <source>When Kavanti starts and connects</source>
        <translation>起動時と接続時の動作</translation>
    </message>
    <message>
        <source>Connect when Kavanti &amp;starts</source>
        <translation>起動時に接続する(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Measure the card when Kavanti starts</source>
        <translation>起動時にカードを測定する(&amp;M)</translation>
    </message>
    <message>
        <source>Open the web &amp;browser after connecting</source>
        <translation>接続後にウェブブラウザを開く(&amp;B)</translation>
    </message>
    <message>
        <source>Open the mail pro&amp;gram after connecting</source>
        <translation>接続後にメールソフトを開く(&amp;G)</translation>
    </message>
    <message>
        <source>R&amp;estart the web browser when the accelerator changes</source>
        <translation>高速化サーバを変更したらウェブブラウザを再起動する(&amp;E)</translation>
    </message>
    <message>
        <source>Hide Kavanti after connec&amp;ting</source>
        <translation>接続後に Kavanti を隠す(&amp;T)</translation>
    </message>
    <message>
        <source>Check the &amp;remaining time after connecting</source>
        <translation>接続後に残り時間を確認する(&amp;R)</translation>
    </message>
    <message>
        <source>While Kavanti runs</source>
        <translation>Kavanti の実行中</translation>
    </message>
    <message>
        <source>Show Kavanti in the tra&amp;y</source>
        <translation>システムトレイに Kavanti を表示する(&amp;Y)</translation>
    </message>
    <message>
        <source>The tray icon shows whether Kavanti is connected, and its menu connects, disconnects and quits. Without it, hiding Kavanti minimises the window.</source>
        <translation>トレイのアイコンで接続中かどうかが分かり、そのメニューから接続・切断・終了ができます。表示しない場合、Kavanti を隠すとウインドウは最小化されます。</translation>
    </message>
    <message>
        <source>Reconnect after the computer &amp;wakes</source>
        <translation>コンピュータのスリープ解除後に再接続する(&amp;W)</translation>
    </message>
    <message>
        <source>Kavanti hangs up before the computer sleeps. With this on, it connects again when the computer wakes and the card is back.</source>
        <translation>コンピュータがスリープする前に Kavanti は回線を切断します。これをオンにすると、スリープから復帰してカードが使えるようになったときに再接続します。</translation>
    </message>
    <message>
        <source>Hang &amp;up when nothing has moved for</source>
        <translation>通信のない状態が続いたら切断する(&amp;U):</translation>
    </message>
    <message>
        <source>A prepaid card is billed while the line is open. With this on, the line is hung up when no data has gone in or out for this long, and Kavanti does not dial again.</source>
        <translation>プリペイドカードは回線がつながっている間は課金されます。これをオンにすると、この時間データの送受信がなければ回線を切断し、再ダイヤルはしません。</translation>
    </message>
    <message>
        <source> min</source>
        <translation> 分</translation>
    </message>
    <message>
        <source>Minutes without traffic before hanging up</source>
        <translation>切断するまでの通信のない時間（分）</translation>
    </message>
    <message>
        <source>Prepaid time</source>
        <translation>プリペイド残り時間</translation>
    </message>
    <message>
        <source>Warn when the time &amp;left is down to</source>
        <translation>残り時間がこれだけになったら知らせる(&amp;L):</translation>
    </message>
    <message>
        <source>Kavanti counts the prepaid time down while connected and tells you once per connection when this much is left.</source>
        <translation>接続中は Kavanti がプリペイドの残り時間を数え、残りがこの時間になったら接続ごとに一度お知らせします。</translation>
    </message>
    <message>
        <source>Minutes left when Kavanti warns</source>
        <translation>お知らせする残り時間（分）</translation>
    </message>
    <message>
        <source>Disco&amp;nnect when the time left is down to</source>
        <translation>残り時間がこれだけになったら切断する(&amp;N):</translation>
    </message>
    <message>
        <source>Kavanti hangs up when this much prepaid time is left, and does not dial again.</source>
        <translation>プリペイドの残り時間がこの時間になったら Kavanti は回線を切断し、再ダイヤルはしません。</translation>
    </message>
    <message>
        <source>Minutes left when Kavanti disconnects</source>
        <translation>切断する残り時間（分）</translation>
    </message>
    <message>
        <source>Start Kavanti when I log &amp;in</source>
        <translation>ログイン時に Kavanti を起動する(&amp;I)</translation>
    </message>
    <message>
        <source>Kavanti starts hidden in the tray when you log in to the desktop, ready to connect. It adds kavanti.desktop to the autostart folder of your settings (~/.config/autostart).</source>
        <translation>デスクトップにログインすると、Kavanti がトレイに隠れた状態で起動し、すぐ接続できるようになります。設定の自動起動フォルダ (~/.config/autostart) に kavanti.desktop を追加します。</translation>
    </message>
    <message>
        <source>Ask before &amp;quitting while connected</source>
        <translation>接続中に終了するときに確認する(&amp;Q)</translation>
    </message>
    <message>
        <source>Quitting while connected asks whether to disconnect or to leave the line open (and billed). Without the question, Kavanti does what you chose when you last answered it: disconnect, unless you chose to stay connected.</source>
        <translation>接続中に終了するとき、切断するか回線を開いたまま (課金が続きます) にするかを確認します。確認しない場合は、最後に答えたときの選択に従います (接続したままを選んでいなければ切断します)。</translation>
    </message>
</context>
<context>
    <name>CDialupView</name>
    <message>
        <source>%1 B</source>
        <translation>%1 B</translation>
    </message>
    <message>
        <source>%1 kB</source>
        <translation>%1 kB</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>Online %1 · %2 in · %3 out</source>
        <translation>接続時間 %1 · 受信 %2 · 送信 %3</translation>
    </message>
    <message>
        <source>%1 min left</source>
        <translation>残り %1 分</translation>
    </message>
    <message>
        <source>%1 h %2 min left</source>
        <translation>残り %1 時間 %2 分</translation>
    </message>
    <message>
        <source>Link mode 1: Kavanti dials the access point with &quot;##61&quot; added at the end. The service reads this ending to choose the kind of link it gives you; use the mode your contract names.</source>
        <translation>リンクモード 1: 接続先の末尾に「##61」を付けてダイヤルします。サービスはこの末尾を読んで、提供する接続の種類を選びます。ご契約で指定されたモードを選んでください。</translation>
    </message>
    <message>
        <source>Link mode 4: Kavanti dials the access point with &quot;##64&quot; added at the end. The service reads this ending to choose the kind of link it gives you; use the mode your contract names.</source>
        <translation>リンクモード 4: 接続先の末尾に「##64」を付けてダイヤルします。サービスはこの末尾を読んで、提供する接続の種類を選びます。ご契約で指定されたモードを選んでください。</translation>
    </message>
    <message>
        <source>The connection failed: %1.</source>
        <translation>接続できませんでした: %1。</translation>
    </message>
    <message>
        <source>The administrator password was not accepted. Connect again and type the password you log in with.</source>
        <translation>管理者パスワードが受け付けられませんでした。もう一度接続して、ログインに使うパスワードを入力してください。</translation>
    </message>
    <message>
        <source>The network settings could not be changed: %1.</source>
        <translation>ネットワーク設定を変更できませんでした: %1。</translation>
    </message>
    <message>
        <source>Dial-up</source>
        <translation>ダイヤルアップ</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>アカウント</translation>
    </message>
    <message>
        <source>Access point:</source>
        <translation>アクセスポイント:</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>ユーザ名:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>パスワード:</translation>
    </message>
    <message>
        <source>Link mode:</source>
        <translation>接続モード:</translation>
    </message>
    <message>
        <source>Mode &amp;1</source>
        <translation>モード &amp;1</translation>
    </message>
    <message>
        <source>Mode &amp;4</source>
        <translation>モード &amp;4</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状態</translation>
    </message>
    <message>
        <source>Use the modem script for the &amp;Slipper card</source>
        <translation>Slipper カード用のモデムスクリプトを使う(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Redial after a failed call</source>
        <translation>接続に失敗したらリダイヤルする(&amp;R)</translation>
    </message>
    <message>
        <source>Co&amp;nnect</source>
        <translation>接続(&amp;N)</translation>
    </message>
    <message>
        <source>D&amp;isconnect</source>
        <translation>切断(&amp;I)</translation>
    </message>
    <message>
        <source>Cance&amp;l</source>
        <translation>中止(&amp;L)</translation>
    </message>
    <message>
        <source>Remaining time</source>
        <translation>残り時間</translation>
    </message>
    <message>
        <source>Check no&amp;w</source>
        <translation>今すぐ確認(&amp;W)</translation>
    </message>
    <message>
        <source>The PPP link cannot be started: pppd is not installed. Install the package &quot;ppp&quot; (sudo apt install ppp), then start Kavanti again.</source>
        <translation>PPP 接続を開始できません: pppd がインストールされていません。パッケージ「ppp」をインストールしてから (sudo apt install ppp)、Kavanti を起動し直してください。</translation>
    </message>
    <message>
        <source>The PPP link cannot be started: pppd or the card&apos;s port may not be used by you. Add your user to the group &quot;dip&quot; (sudo adduser $USER dip), log in again, then start Kavanti again.</source>
        <translation>PPP 接続を開始できません: このユーザには pppd またはカードのポートを使う権限がありません。ユーザをグループ「dip」に追加し (sudo adduser $USER dip)、ログインし直してから Kavanti を起動してください。</translation>
    </message>
    <message>
        <source>Another program holds the card&apos;s port: %1 (process %2). Kavanti can connect once it lets the port go.</source>
        <translation>ほかのプログラムがカードのポートを使っています: %1 (プロセス %2)。ポートが空けば Kavanti は接続できます。</translation>
    </message>
    <message>
        <source>Another program holds the card&apos;s port %1, and it cannot be seen which. &quot;sudo fuser -v %1&quot; shows it. Kavanti can connect once the port is free.</source>
        <translation>ほかのプログラムがカードのポート %1 を使っていますが、どのプログラムかは分かりません。「sudo fuser -v %1」で確かめられます。ポートが空けば Kavanti は接続できます。</translation>
    </message>
    <message>
        <source>The connection failed: pppd is not installed. Install ppp (sudo apt install ppp), then connect again.</source>
        <translation>接続できませんでした: pppd がインストールされていません。ppp をインストールしてから（sudo apt install ppp）、もう一度接続してください。</translation>
    </message>
    <message>
        <source>The connection failed: you may not run pppd. Add your user to the group %1 (sudo adduser $USER %1), log out and in again, then connect again.</source>
        <translation>接続できませんでした: pppd を実行する権限がありません。ユーザをグループ %1 に追加し（sudo adduser $USER %1）、ログインし直してから、もう一度接続してください。</translation>
    </message>
    <message>
        <source>The connection failed: chat, which dials the card, is not installed. Install ppp again (sudo apt install --reinstall ppp), then connect again.</source>
        <translation>接続できませんでした: カードに発信する chat がインストールされていません。ppp をインストールし直してから（sudo apt install --reinstall ppp）、もう一度接続してください。</translation>
    </message>
    <message>
        <source>Kavanti may not open the card&apos;s port %1: you were added to the group %2 after this session began. Log out and log in again.</source>
        <translation>Kavanti はカードのポート %1 を開けません。このセッションの開始後にグループ %2 に追加されたためです。ログアウトして、ログインし直してください。</translation>
    </message>
    <message>
        <source>Kavanti may not open the card&apos;s port %1. Add your user to the group %2: sudo adduser $USER %2, then log in again.</source>
        <translation>Kavanti はカードのポート %1 を開けません。ユーザをグループ %2 に追加し（sudo adduser $USER %2）、ログインし直してください。</translation>
    </message>
    <message>
        <source>Kavanti may not open the card&apos;s port %1: only its owner may (mode %2). Ask the administrator to let the group %3 use it.</source>
        <translation>Kavanti はカードのポート %1 を開けません。所有者だけが開けます（モード %2）。グループ %3 が使えるように管理者に依頼してください。</translation>
    </message>
    <message>
        <source>Kavanti may not open the card&apos;s port %1. &quot;ls -l %1&quot; shows the group that may: add your user to it (sudo adduser $USER &lt;group&gt;), then log in again.</source>
        <translation>Kavanti はカードのポート %1 を開けません。開けるグループは「ls -l %1」で分かります。ユーザをそのグループに追加し（sudo adduser $USER &lt;グループ&gt;）、ログインし直してください。</translation>
    </message>
    <message>
        <source>The card&apos;s port %1 has no device node. Take the card out and put it in again; &quot;kavanti-ctl ports&quot; shows what is found.</source>
        <translation>カードのポート %1 のデバイスノードがありません。カードを抜き差ししてください。見つかったものは「kavanti-ctl ports」で分かります。</translation>
    </message>
    <message>
        <source>Kavanti cannot open the card&apos;s port %1: %2. Take the card out and put it in again.</source>
        <translation>Kavanti はカードのポート %1 を開けません: %2。カードを抜き差ししてください。</translation>
    </message>
    <message>
        <source>Not checked yet: connect, then press Check now.</source>
        <translation>まだ確認していません。接続してから「今すぐ確認」を押してください。</translation>
    </message>
    <message>
        <source>The service did not answer. Press Check now to try again.</source>
        <translation>サービスから応答がありませんでした。「今すぐ確認」を押して、もう一度お試しください。</translation>
    </message>
    <message>
        <source>(hours:minutes)</source>
        <translation>(時間:分)</translation>
    </message>
    <message>
        <source>(hours:minutes, from an earlier check)</source>
        <translation>(時間:分、以前に確認した値)</translation>
    </message>
    <message>
        <source>(from an earlier check)</source>
        <translation>(以前に確認した値)</translation>
    </message>
    <message>
        <source>(hours:minutes, as of %1)</source>
        <translation>(時間:分、%1 時点)</translation>
    </message>
    <message>
        <source>(as of %1)</source>
        <translation>(%1 時点)</translation>
    </message>
</context>
<context>
    <name>CDoctorWindow</name>
    <message>
        <source>group dip</source>
        <translation>グループ dip</translation>
    </message>
    <message>
        <source>access to the card&apos;s port</source>
        <translation>カードのポートへのアクセス</translation>
    </message>
    <message>
        <source>pppd</source>
        <translation>pppd</translation>
    </message>
    <message>
        <source>Kavanti&apos;s pppd plugin</source>
        <translation>Kavanti の pppd プラグイン</translation>
    </message>
    <message>
        <source>the card</source>
        <translation>カード</translation>
    </message>
    <message>
        <source>ModemManager</source>
        <translation>ModemManager</translation>
    </message>
    <message>
        <source>administrator rights</source>
        <translation>管理者権限</translation>
    </message>
    <message>
        <source>the keychain</source>
        <translation>キーチェーン</translation>
    </message>
    <message>
        <source>name servers</source>
        <translation>ネームサーバ</translation>
    </message>
    <message>
        <source>the link</source>
        <translation>回線</translation>
    </message>
    <message>
        <source>the default route</source>
        <translation>デフォルトルート</translation>
    </message>
    <message>
        <source>names on the link</source>
        <translation>回線での名前解決</translation>
    </message>
    <message>
        <source>the remaining-time service</source>
        <translation>残り時間サービス</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>正常</translation>
    </message>
    <message>
        <source>warning</source>
        <translation>注意</translation>
    </message>
    <message>
        <source>problem</source>
        <translation>問題</translation>
    </message>
    <message>
        <source>, </source>
        <translation>、</translation>
    </message>
    <message>
        <source>Kavanti: the set-up</source>
        <translation>Kavanti: 設定の確認</translation>
    </message>
    <message>
        <source>Check &amp;again</source>
        <translation>もう一度確認(&amp;A)</translation>
    </message>
    <message>
        <source>Checking the set-up: groups, pppd, the card, the keychain and the name servers…</source>
        <translation>設定を確認しています: グループ、pppd、カード、キーチェーン、ネームサーバ…</translation>
    </message>
    <message>
        <source>Kavanti found something to mend. Each problem says the command that mends it.</source>
        <translation>直すべき点が見つかりました。問題ごとに、直すためのコマンドを示します。</translation>
    </message>
    <message>
        <source>Nothing to mend.</source>
        <translation>直すべき点はありません。</translation>
    </message>
    <message>
        <source>To mend:</source>
        <translation>直すには:</translation>
    </message>
    <message>
        <source>1 problem</source>
        <translation>問題 1 件</translation>
    </message>
    <message>
        <source>%1 problems</source>
        <translation>問題 %1 件</translation>
    </message>
    <message>
        <source>1 warning.</source>
        <translation>注意 1 件。</translation>
    </message>
    <message>
        <source>%1 warnings.</source>
        <translation>注意 %1 件。</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>閉じる(&amp;C)</translation>
    </message>
</context>
<context>
    <name>CHistoryWindow</name>
    <message>
        <source>Session History</source>
        <translation>接続の履歴</translation>
    </message>
    <message>
        <source>&amp;Earlier</source>
        <translation>前の月(&amp;E)</translation>
    </message>
    <message>
        <source>The month before</source>
        <translation>前の月を表示します</translation>
    </message>
    <message>
        <source>&amp;Later</source>
        <translation>次の月(&amp;L)</translation>
    </message>
    <message>
        <source>The month after</source>
        <translation>次の月を表示します</translation>
    </message>
    <message>
        <source>E&amp;xport CSV…</source>
        <translation>CSV に書き出す(&amp;X)…</translation>
    </message>
    <message>
        <source>Save the month shown as a CSV file</source>
        <translation>表示中の月を CSV ファイルに保存します</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>閉じる(&amp;C)</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>開始</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>接続時間</translation>
    </message>
    <message>
        <source>In</source>
        <translation>受信</translation>
    </message>
    <message>
        <source>Out</source>
        <translation>送信</translation>
    </message>
    <message>
        <source>How it ended</source>
        <translation>終了の理由</translation>
    </message>
    <message>
        <source>pppd exit status %1</source>
        <translation>pppd の終了コード %1</translation>
    </message>
    <message>
        <source>Prepaid minutes: %1 before, %2 after</source>
        <translation>プリペイドの残り時間 (分): 開始時 %1、終了時 %2</translation>
    </message>
    <message>
        <source>Message from the service: %1</source>
        <translation>サービスからのメッセージ: %1</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <comment>month name, year</comment>
        <translation>%2年%1</translation>
    </message>
    <message>
        <source>No sessions in this month.</source>
        <translation>この月の接続はありません。</translation>
    </message>
    <message>
        <source>Attempts: %1    Failures: %2    Time online: %3    In: %4    Out: %5</source>
        <translation>接続 %1 回    失敗 %2 回    接続時間 %3    受信 %4    送信 %5</translation>
    </message>
    <message>
        <source>Export CSV</source>
        <translation>CSV に書き出す</translation>
    </message>
    <message>
        <source>CSV files (*.csv);;All files (*)</source>
        <translation>CSV ファイル (*.csv);;すべてのファイル (*)</translation>
    </message>
    <message>
        <source>The CSV file %1 could not be written: %2.</source>
        <translation>CSV ファイル %1 を書き込めませんでした: %2。</translation>
    </message>
</context>
<context>
    <name>CLedger</name>
    <message>
        <source>it is damaged or not a database (%1)</source>
        <translation>ファイルが壊れているか、データベースではありません (%1)</translation>
    </message>
    <message>
        <source>another program holds it locked (%1)</source>
        <translation>別のプログラムがロックしています (%1)</translation>
    </message>
    <message>
        <source>it cannot be written to (%1)</source>
        <translation>書き込みできません (%1)</translation>
    </message>
    <message>
        <source>The session ledger in %1 cannot be read: %2.</source>
        <translation>%1 の接続記録を読み込めません: %2。</translation>
    </message>
    <message>
        <source>The session ledger in %1 cannot be opened: %2. Sessions are not recorded until Kavanti starts again; connecting works as usual.</source>
        <translation>%1 の接続記録を開けません: %2。Kavanti を次に起動するまで接続は記録されませんが、接続はこれまでどおり行えます。</translation>
    </message>
    <message>
        <source>the home folder is not known</source>
        <translation>ホームフォルダがわかりません</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>通常のファイルではありません</translation>
    </message>
    <message>
        <source>Qt&apos;s SQLite driver is not installed (Debian package libqt6sql6-sqlite)</source>
        <translation>Qt の SQLite ドライバがインストールされていません (Debian パッケージ libqt6sql6-sqlite)</translation>
    </message>
    <message>
        <source>it is not a Kavanti ledger</source>
        <translation>Kavanti の接続記録ではありません</translation>
    </message>
    <message>
        <source>The session ledger in %1 cannot be used: %2; it could not be set aside either (%3). Sessions are not recorded until Kavanti starts again; connecting works as usual.</source>
        <translation>%1 の接続記録は使えません: %2。別の名前に移すこともできませんでした (%3)。Kavanti を次に起動するまで接続は記録されませんが、接続はこれまでどおり行えます。</translation>
    </message>
    <message>
        <source>The session ledger in %1 cannot be used: %2. It was set aside as %3, and Kavanti begins a new ledger at its next start. Until then sessions are not recorded; connecting works as usual.</source>
        <translation>%1 の接続記録は使えません: %2。%3 という名前で残し、Kavanti の次の起動から新しい記録を始めます。それまで接続は記録されませんが、接続はこれまでどおり行えます。</translation>
    </message>
    <message>
        <source>A session could not be written to the ledger in %1: %2.</source>
        <translation>%1 の接続記録に書き込めませんでした: %2。</translation>
    </message>
</context>
<context>
    <name>CLinkNotice</name>
    <message>
        <source>Connected, but names do not resolve. The card&apos;s name servers were not given to this computer: run &quot;kavanti-ctl doctor&quot; in a terminal (or Help &gt; Check the set-up…), which says what to mend.</source>
        <translation>接続しましたが、名前解決ができません。カードのネームサーバがこのコンピュータに設定されていません。端末で「kavanti-ctl doctor」を実行すると（または ヘルプ &gt; 設定の確認…）、直すべき点が分かります。</translation>
    </message>
    <message>
        <source>Traffic goes through %1, not the card, while the card&apos;s time is billed. Disconnect %1 to use the card, or hang up.</source>
        <translation>通信はカードではなく %1 を通っていますが、カードの接続時間は課金されています。カードを使うには %1 を切断するか、回線を切断してください。</translation>
    </message>
</context>
<context>
    <name>CMainWindow</name>
    <message>
        <source>Prepaid time running out</source>
        <translation>プリペイドの残り時間がわずかです</translation>
    </message>
    <message>
        <source>%1 min of prepaid time left on the card. Disconnect soon, or top the card up.</source>
        <translation>カードのプリペイド残り時間はあと %1 分です。早めに切断するか、カードをチャージしてください。</translation>
    </message>
    <message>
        <source>Kavanti</source>
        <translation>Kavanti</translation>
    </message>
    <message>
        <source>Connection status</source>
        <translation>接続状態</translation>
    </message>
    <message>
        <source>A&amp;pply</source>
        <translation>適用(&amp;P)</translation>
    </message>
    <message>
        <source>&amp;Kavanti</source>
        <translation>Kavanti(&amp;K)</translation>
    </message>
    <message>
        <source>&amp;History…</source>
        <translation>履歴(&amp;H)…</translation>
    </message>
    <message>
        <source>&amp;Forget administrator password</source>
        <translation>管理者パスワードを消去(&amp;F)</translation>
    </message>
    <message>
        <source>The administrator password is forgotten: the next change asks for it.</source>
        <translation>管理者パスワードを消去しました。次に設定を変更するときに入力を求めます。</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>ヘルプ(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;Check the set-up…</source>
        <translation>設定の確認(&amp;C)…</translation>
    </message>
    <message>
        <source>&amp;About Kavanti</source>
        <translation>Kavanti について(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>終了(&amp;Q)</translation>
    </message>
    <message>
        <source>the file there is not a Kavanti settings file</source>
        <translation>そこにあるファイルは Kavanti の設定ファイルではありません</translation>
    </message>
    <message>
        <source>Your settings could not be saved in %1: %2. Nothing was changed. Make room there or make the folder writable, then press Apply again.</source>
        <translation>設定を %1 に保存できませんでした: %2。何も変更していません。空き容量を作るかフォルダを書き込み可能にしてから、もう一度「適用」を押してください。</translation>
    </message>
    <message>
        <source>Your settings file %1 is not a regular file, so it was not read.</source>
        <translation>設定ファイル %1 は通常のファイルではないため、読み込みませんでした。</translation>
    </message>
    <message>
        <source>Your settings file %1 is larger than 1 MB, so it was not read.</source>
        <translation>設定ファイル %1 は 1 MB を超えているため、読み込みませんでした。</translation>
    </message>
    <message>
        <source>Your settings file %1 could not be read: it is not a Kavanti settings file.</source>
        <translation>設定ファイル %1 を読み込めませんでした: Kavanti の設定ファイルではありません。</translation>
    </message>
    <message>
        <source>It could not be moved aside. Kavanti uses its default settings.</source>
        <translation>ファイルを退避できませんでした。Kavanti は初期設定を使います。</translation>
    </message>
    <message>
        <source>It was moved to %1, and Kavanti uses its default settings.</source>
        <translation>ファイルは %1 に移動し、Kavanti は初期設定を使います。</translation>
    </message>
    <message>
        <source>The window position and the remaining time could not be saved in %1: %2.</source>
        <translation>ウインドウの位置と残り時間を %1 に保存できませんでした: %2。</translation>
    </message>
    <message>
        <source>%1 •</source>
        <translation>%1 •</translation>
    </message>
    <message>
        <source>Changes not applied yet: %1</source>
        <translation>まだ適用していない変更: %1</translation>
    </message>
    <message>
        <source>&amp;Dial-up</source>
        <translation>ダイヤルアップ(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;Accelerator</source>
        <translation>高速化(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;Card</source>
        <translation>カード情報(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Options</source>
        <translation>オプション(&amp;O)</translation>
    </message>
    <message>
        <source>Kavanti could not change whether it starts when you log in: %1 (%2). Check that the folder can be written to, then press Apply again.</source>
        <translation>ログイン時に起動するかどうかを変更できませんでした: %1 (%2)。フォルダに書き込めることを確かめてから、もう一度「適用」を押してください。</translation>
    </message>
    <message>
        <source>Kavanti is connected. Disconnect before quitting?</source>
        <translation>Kavanti は接続中です。終了する前に切断しますか?</translation>
    </message>
    <message>
        <source>Staying connected leaves the line open, and billed, after Kavanti has quit; the next start of Kavanti takes the link over.</source>
        <translation>接続したままにすると、Kavanti の終了後も回線は開いたままで、課金が続きます。次に Kavanti を起動すると、その接続を引き継ぎます。</translation>
    </message>
    <message>
        <source>&amp;Disconnect and quit</source>
        <translation>切断して終了(&amp;D)</translation>
    </message>
    <message>
        <source>Quit and &amp;stay connected</source>
        <translation>接続したまま終了(&amp;S)</translation>
    </message>
    <message>
        <source>Do not &amp;ask again</source>
        <translation>今後は確認しない(&amp;A)</translation>
    </message>
    <message>
        <source>The choice not to be asked again could not be saved.</source>
        <translation>「今後は確認しない」の選択を保存できませんでした。</translation>
    </message>
</context>
<context>
    <name>CPanel</name>
    <message>
        <source>These settings cannot be changed while connected. Disconnect first, then change them.</source>
        <translation>接続中はこれらの設定を変更できません。先に切断してから変更してください。</translation>
    </message>
</context>
<context>
    <name>CTrayIcon</name>
    <message>
        <source>Show Kavanti</source>
        <translation>Kavanti を表示</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>接続</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>切断</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>中止</translation>
    </message>
    <message>
        <source>History…</source>
        <translation>履歴…</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>終了</translation>
    </message>
</context>
<context>
    <name>EndCause</name>
    <message>
        <source>disconnected by you</source>
        <translation>利用者による切断</translation>
    </message>
    <message>
        <source>authentication failed</source>
        <translation>認証の失敗</translation>
    </message>
    <message>
        <source>the call did not go through</source>
        <translation>発信の失敗</translation>
    </message>
    <message>
        <source>the link could not be negotiated</source>
        <translation>接続交渉の失敗</translation>
    </message>
    <message>
        <source>the line dropped</source>
        <translation>回線の切断</translation>
    </message>
    <message>
        <source>another program held the card</source>
        <translation>他のプログラムがカードを使用中</translation>
    </message>
    <message>
        <source>the card was removed</source>
        <translation>カードの取り外し</translation>
    </message>
    <message>
        <source>the link could not be set up</source>
        <translation>接続準備の失敗</translation>
    </message>
    <message>
        <source>the time limit was reached</source>
        <translation>時間制限に到達</translation>
    </message>
    <message>
        <source>the traffic limit was reached</source>
        <translation>通信量の上限に到達</translation>
    </message>
    <message>
        <source>the line was idle</source>
        <translation>無通信による切断</translation>
    </message>
    <message>
        <source>the computer went to sleep</source>
        <translation>コンピュータのスリープ</translation>
    </message>
    <message>
        <source>Kavanti ended unexpectedly</source>
        <translation>Kavanti の異常終了</translation>
    </message>
    <message>
        <source>in progress</source>
        <translation>進行中</translation>
    </message>
</context>
<context>
    <name>LastEnd</name>
    <message>
        <source>Check the user name and password on the Dial-up tab.</source>
        <translation>ダイヤルアップタブのユーザ名とパスワードを確認してください。</translation>
    </message>
    <message>
        <source>Check the signal and the access point, then connect again.</source>
        <translation>電波の状態とアクセスポイントを確認してから、もう一度接続してください。</translation>
    </message>
    <message>
        <source>Connect again; if it keeps failing, check the access point.</source>
        <translation>もう一度接続してください。失敗が続く場合は、アクセスポイントを確認してください。</translation>
    </message>
    <message>
        <source>Connect again.</source>
        <translation>もう一度接続してください。</translation>
    </message>
    <message>
        <source>Another program holds the card: close it (&quot;kavanti-ctl ports&quot; names it).</source>
        <translation>他のプログラムがカードを使用しています。そのプログラムを終了してください（「kavanti-ctl ports」で分かります）。</translation>
    </message>
    <message>
        <source>Put the card back in, then connect again.</source>
        <translation>カードを差し込んでから、もう一度接続してください。</translation>
    </message>
    <message>
        <source>&quot;kavanti-ctl doctor&quot; says what is missing.</source>
        <translation>「kavanti-ctl doctor」で足りないものが分かります。</translation>
    </message>
    <message>
        <source>Nothing went over the line for the time set on the Options tab.</source>
        <translation>オプションタブで設定した時間、回線に通信がありませんでした。</translation>
    </message>
    <message>
        <source>Gave up after %1 attempts: %2.</source>
        <translation>%1 回試みましたが、接続をあきらめました: %2。</translation>
    </message>
    <message>
        <source>Disconnected at %1.</source>
        <translation>%1 に切断しました。</translation>
    </message>
    <message>
        <source>Connection lost at %1: %2.</source>
        <translation>%1 に接続が切れました: %2。</translation>
    </message>
    <message>
        <source>Connection failed at %1: %2.</source>
        <translation>%1 に接続できませんでした: %2。</translation>
    </message>
    <message>
        <source>The service said: &quot;%1&quot;.</source>
        <translation>サービスからのメッセージ: 「%1」。</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>切断しました</translation>
    </message>
    <message>
        <source>Connection failed</source>
        <translation>接続できませんでした</translation>
    </message>
    <message>
        <source>Redialling in %1 s — attempt %2 of %3</source>
        <translation>%1 秒後に再ダイヤルします（%3 回中 %2 回目）</translation>
    </message>
    <message>
        <source>The card did not come back after the computer woke: connect once it is in.</source>
        <translation>コンピュータのスリープ解除後もカードが見つかりませんでした。カードを挿してから接続してください。</translation>
    </message>
</context>
<context>
    <name>STR#1000</name>
    <message>
        <source>This system is too old for Kavanti.</source>
        <translation>このシステムは古すぎるため Kavanti を使えません。</translation>
    </message>
    <message>
        <source>The preferences file cannot be read or created. Check that your home folder can be written to, then start Kavanti again.</source>
        <translation>設定ファイルを読み込むことも作成することもできません。ホームフォルダに書き込めるか確認してから、Kavanti を起動し直してください。</translation>
    </message>
    <message>
        <source>The user name must be 2 to 30 characters long.</source>
        <translation>ユーザ名は 2 文字以上 30 文字以下で入力してください。</translation>
    </message>
    <message>
        <source>The password must be 2 to 30 characters long.</source>
        <translation>パスワードは 2 文字以上 30 文字以下で入力してください。</translation>
    </message>
    <message>
        <source>The settings cannot be changed while connected. Disconnect first, then press Apply.</source>
        <translation>接続中は設定を変更できません。切断してから「適用」を押してください。</translation>
    </message>
    <message>
        <source>The network settings application is open. Quit it, then press Apply again.</source>
        <translation>ネットワーク設定アプリケーションが開いています。終了してから、もう一度「適用」を押してください。</translation>
    </message>
    <message>
        <source>No data card was found. Insert the card, then press Apply again.</source>
        <translation>データカードが見つかりません。カードを挿してから、もう一度「適用」を押してください。</translation>
    </message>
    <message>
        <source>Firefox is running. Quit Firefox so that its cache can be deleted, then press Apply again.</source>
        <translation>Firefox が起動しています。キャッシュを削除できるよう Firefox を終了してから、もう一度「適用」を押してください。</translation>
    </message>
</context>
<context>
    <name>STR#1005</name>
    <message>
        <source>Valid until</source>
        <translation>有効期限</translation>
    </message>
    <message>
        <source>Remaining time</source>
        <translation>残り時間</translation>
    </message>
</context>
<context>
    <name>STR#1100</name>
    <message>
        <source>Ready to connect.</source>
        <translation>接続できます。</translation>
    </message>
    <message>
        <source>Modem ready. Dialling...</source>
        <translation>モデムの準備ができました。発信中...</translation>
    </message>
    <message>
        <source>Line connected. Starting the network...</source>
        <translation>回線がつながりました。ネットワークを開始しています...</translation>
    </message>
    <message>
        <source>Checking the user name and password...</source>
        <translation>ユーザ名とパスワードを確認しています...</translation>
    </message>
    <message>
        <source>Connected.</source>
        <translation>接続しました。</translation>
    </message>
    <message>
        <source>Hung up.</source>
        <translation>切断しました。</translation>
    </message>
    <message>
        <source>No data card found. Insert the card.</source>
        <translation>データカードが見つかりません。カードを挿してください。</translation>
    </message>
    <message>
        <source>The modem script for this card is not installed.</source>
        <translation>このカード用のモデムスクリプトがインストールされていません。</translation>
    </message>
    <message>
        <source>The connection failed.</source>
        <translation>接続できませんでした。</translation>
    </message>
    <message>
        <source>The network settings could not be changed.</source>
        <translation>ネットワーク設定を変更できませんでした。</translation>
    </message>
</context>
<context>
    <name>STR#1300</name>
    <message>
        <source>The card is in use by the connection. Disconnect to measure it.</source>
        <translation>カードは接続に使われています。測定するには切断してください。</translation>
    </message>
    <message>
        <source>No data card found. Insert the card to measure it.</source>
        <translation>データカードが見つかりません。測定するにはカードを挿してください。</translation>
    </message>
</context>
<context>
    <name>ULaunchURL</name>
    <message>
        <source>Restart %1 to use the new proxy setting.</source>
        <translation>新しいプロキシ設定を使うには %1 を再起動してください。</translation>
    </message>
</context>
<context>
    <name>UPanes</name>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>キャンセル(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>閉じる(&amp;C)</translation>
    </message>
</context>
</TS>
